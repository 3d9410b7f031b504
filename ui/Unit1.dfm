object Form1: TForm1
  Left = 0
  Top = 0
  Caption = 'vestorn ver1.01       2014.05.08'
  ClientHeight = 556
  ClientWidth = 979
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -13
  Font.Name = 'Tahoma'
  Font.Style = []
  Icon = 'MAINICON'
  Menu = MainMenu1
  Position = poDefaultPosOnly
  BorderStyle = bsSizeable
  BorderIcons = [biSystemMenu, biMinimize, biMaximize]
  OnCreate = FormCreate
  OnPaint = FormPaint
  PixelsPerInch = 120
  TextHeight = 16
  object Label1: TLabel
    Left = 440
    Top = 8
    Width = 23
    Height = 16
    Caption = 'KML'
    FocusControl = Memo2
  end
  object Label2: TLabel
    Left = 8
    Top = 8
    Width = 52
    Height = 16
    Caption = ' CSV File'
    FocusControl = Memo1
  end
  object Memo1: TMemo
    Left = 8
    Top = 30
    Width = 434
    Height = 513
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWindowText
    Font.Height = -17
    Font.Name = 'Tahoma'
    Font.Style = []
    Lines.Strings = (
      'Memo1')
    ParentFont = False
    ScrollBars = ssBoth
    TabOrder = 0
  end
  object Memo2: TMemo
    Left = 448
    Top = 30
    Width = 537
    Height = 508
    Lines.Strings = (
      'Memo2')
    ScrollBars = ssBoth
    TabOrder = 1
  end
  object Grid1: TCsvGrid
    Left = 8
    Top = 30
    Width = 434
    Height = 513
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWindowText
    Font.Height = -17
    Font.Name = 'Tahoma'
    Font.Style = []
    Memo = Memo1
    ParentFont = False
    TabOrder = 2
    Visible = False
  end
  object MainMenu1: TMainMenu
    object Open1: TMenuItem
      Caption = 'File'
      object Open2: TMenuItem
        Caption = '開く'
        OnClick = Open2Click
      end
      object Save1: TMenuItem
        Caption = '保存'
        OnClick = Save1Click
      end
      object N1: TMenuItem
        Caption = '-'
      end
      object Exit1: TMenuItem
        Caption = '終了'
        OnClick = Exit1Click
      end
    end
    object Columns1: TMenuItem
      Caption = 'Columns'
      object Details1: TMenuItem
        Caption = '説明と概要'
        AutoCheck = True
        OnClick = ColumnsClick
      end
      object Plain1: TMenuItem
        Caption = '他のツール向け'
        AutoCheck = True
        OnClick = ColumnsClick
      end
      object KeepCase1: TMenuItem
        Caption = '大文字にしない'
        AutoCheck = True
        OnClick = ColumnsClick
      end
      object Ids1: TMenuItem
        Caption = '識別'
        AutoCheck = True
        OnClick = ColumnsClick
      end
      object Alt1: TMenuItem
        Caption = '高度'
        AutoCheck = True
        OnClick = ColumnsClick
      end
      object Time1: TMenuItem
        Caption = '時刻'
        AutoCheck = True
        OnClick = ColumnsClick
      end
      object Folders1: TMenuItem
        Caption = 'フォルダ'
        AutoCheck = True
        OnClick = ColumnsClick
      end
      object Modes1: TMenuItem
        Caption = '高度モードと可視性'
        AutoCheck = True
        OnClick = ColumnsClick
      end
      object Viewpoint1: TMenuItem
        Caption = '視点'
        AutoCheck = True
        OnClick = ColumnsClick
      end
      object Overlays1: TMenuItem
        Caption = '画像オーバーレイ'
        AutoCheck = True
        OnClick = ColumnsClick
      end
      object Data1: TMenuItem
        Caption = '拡張データ'
        AutoCheck = True
        OnClick = ColumnsClick
      end
      object Table1: TMenuItem
        Caption = '説明の表'
        AutoCheck = True
        OnClick = ColumnsClick
      end
      object TrackData1: TMenuItem
        Caption = 'トラックのデータ'
        AutoCheck = True
        OnClick = ColumnsClick
      end
      object Style1: TMenuItem
        Caption = 'スタイル'
        AutoCheck = True
        OnClick = ColumnsClick
      end
      object Keys1: TMenuItem
        Caption = '項目を選ぶ…'
        Enabled = False
        OnClick = KeysClick
      end
      object N2: TMenuItem
        Caption = '-'
      end
      object AllPoints1: TMenuItem
        Caption = 'すべての点'
        AutoCheck = True
        OnClick = ColumnsClick
      end
      object Polygons1: TMenuItem
        Caption = 'ポリゴン'
        object PolygonFirst1: TMenuItem
          Caption = '最初の頂点'
          AutoCheck = True
          Checked = True
          RadioItem = True
          OnClick = ColumnsClick
        end
        object PolygonVertices1: TMenuItem
          Caption = 'すべての頂点'
          AutoCheck = True
          RadioItem = True
          OnClick = ColumnsClick
        end
        object PolygonCentroid1: TMenuItem
          Caption = '重心'
          AutoCheck = True
          RadioItem = True
          OnClick = ColumnsClick
        end
      end
      object Separator1: TMenuItem
        Caption = '区切り'
        object SepComma1: TMenuItem
          Caption = 'カンマ'
          AutoCheck = True
          Checked = True
          RadioItem = True
          OnClick = ColumnsClick
        end
        object SepSemicolon1: TMenuItem
          Caption = 'セミコロン'
          AutoCheck = True
          RadioItem = True
          OnClick = ColumnsClick
        end
        object SepTab1: TMenuItem
          Caption = 'タブ'
          AutoCheck = True
          RadioItem = True
          OnClick = ColumnsClick
        end
        object N3: TMenuItem
          Caption = '-'
        end
        object DecimalComma1: TMenuItem
          Caption = '小数点にカンマ'
          AutoCheck = True
          OnClick = ColumnsClick
        end
      end
      object SafeCells1: TMenuItem
        Caption = '数式にしない'
        AutoCheck = True
        OnClick = ColumnsClick
      end
      object Wkt1: TMenuItem
        Caption = '図形を WKT で'
        AutoCheck = True
        OnClick = ColumnsClick
      end
      object N4: TMenuItem
        Caption = '-'
      end
      object Utf8Save1: TMenuItem
        Caption = 'UTF-8 で保存'
        AutoCheck = True
      end
    end
    object View1: TMenuItem
      Caption = '表示(&V)'
      object ViewText1: TMenuItem
        Caption = 'テキスト'
        AutoCheck = True
        Checked = True
        RadioItem = True
        OnClick = ViewClick
      end
      object ViewTable1: TMenuItem
        Caption = '表'
        AutoCheck = True
        RadioItem = True
        OnClick = ViewClick
      end
    end
  end
  object OpenDialog1: TOpenDialog
  end
  object SaveDialog1: TSaveDialog
  end
end
