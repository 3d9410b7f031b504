#pragma once

// Brings up the application, creates the main window and runs the event loop
// until the window closes. Anything escaping start-up is shown in the
// standard error box. Returns 0 on every path.
int ProgramMain();
