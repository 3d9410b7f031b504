object Form1: TForm1
  Caption = 'café'
end
