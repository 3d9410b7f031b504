object Form1: TForm1
  BorderIcons = [biSystemMenu,
