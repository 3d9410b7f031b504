<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- The window's texts in English. Each source is the Japanese text as the
     program writes it (ui/Unit1.dfm's captions, the templates of Format, the
     boxes' texts): it is the key the text is looked up by. %s are the
     arguments in order; %N$s takes the Nth. lrelease compiles this file for
     Qt; scripts/ts-pairs.py makes the Windows build's catalog of it. -->
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>vestorn</name>
    <message>
        <source>開く</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>終了</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>説明と概要</source>
        <translation>Descriptions and snippets</translation>
    </message>
    <message>
        <source>大文字にしない</source>
        <translation>Keep letter case</translation>
    </message>
    <message>
        <source>識別</source>
        <translation>Identifiers</translation>
    </message>
    <message>
        <source>高度</source>
        <translation>Altitude</translation>
    </message>
    <message>
        <source>時刻</source>
        <translation>Times</translation>
    </message>
    <message>
        <source>フォルダ</source>
        <translation>Folders</translation>
    </message>
    <message>
        <source>高度モードと可視性</source>
        <translation>Modes (altitude, visibility)</translation>
    </message>
    <message>
        <source>視点</source>
        <translation>Where viewed from</translation>
    </message>
    <message>
        <source>画像オーバーレイ</source>
        <translation>Ground overlays</translation>
    </message>
    <message>
        <source>拡張データ</source>
        <translation>Extended data</translation>
    </message>
    <message>
        <source>説明の表</source>
        <translation>Description tables</translation>
    </message>
    <message>
        <source>トラックのデータ</source>
        <translation>Track data</translation>
    </message>
    <message>
        <source>スタイル</source>
        <translation>Style</translation>
    </message>
    <message>
        <source>項目を選ぶ…</source>
        <translation>Choose keys…</translation>
    </message>
    <message>
        <source>ファイル %s には選べる項目がありません。</source>
        <translation>%s holds no keys to choose.</translation>
    </message>
    <message>
        <source>項目を選ぶ</source>
        <translation>Choose keys</translation>
    </message>
    <message>
        <source>種類</source>
        <translation>Source</translation>
    </message>
    <message>
        <source>キー</source>
        <translation>Key</translation>
    </message>
    <message>
        <source>数</source>
        <translation>Count</translation>
    </message>
    <message>
        <source>すべて選ぶ</source>
        <translation>Select all</translation>
    </message>
    <message>
        <source>すべて外す</source>
        <translation>Select none</translation>
    </message>
    <message>
        <source>すべての点</source>
        <translation>All points</translation>
    </message>
    <message>
        <source>ポリゴン</source>
        <translation>Polygons</translation>
    </message>
    <message>
        <source>最初の頂点</source>
        <translation>First vertex</translation>
    </message>
    <message>
        <source>すべての頂点</source>
        <translation>All vertices</translation>
    </message>
    <message>
        <source>重心</source>
        <translation>Centroid</translation>
    </message>
    <message>
        <source>区切り</source>
        <translation>Separator</translation>
    </message>
    <message>
        <source>カンマ</source>
        <translation>Comma</translation>
    </message>
    <message>
        <source>セミコロン</source>
        <translation>Semicolon</translation>
    </message>
    <message>
        <source>タブ</source>
        <translation>Tab</translation>
    </message>
    <message>
        <source>小数点にカンマ</source>
        <translation>Decimal comma</translation>
    </message>
    <message>
        <source>数式にしない</source>
        <translation>No formulas</translation>
    </message>
    <message>
        <source>UTF-8 で保存</source>
        <translation>Save as UTF-8</translation>
    </message>
    <message>
        <source>コードページ %s</source>
        <translation>code page %s</translation>
    </message>
    <message>
        <source>ファイル %s</source>
        <translation>%s</translation>
    </message>
    <message>
        <source>ファイル %s の %s</source>
        <translation>%2$s in %1$s</translation>
    </message>
    <message>
        <source>ファイル %s の中に KML ファイルがありません。</source>
        <translation>There is no KML file in %s.</translation>
    </message>
    <message>
        <source>ファイル %s は KMZ 書庫です。この版は KMZ 書庫を読めません。</source>
        <translation>%s is a KMZ archive. This build cannot read KMZ archives.</translation>
    </message>
    <message>
        <source>%s を読めません（%s）。</source>
        <translation>Cannot read %s (%s).</translation>
    </message>
    <message>
        <source>%s はテキストではありません（%s バイト目が NUL です）。</source>
        <translation>%s is not text (byte %s is NUL).</translation>
    </message>
    <message>
        <source>%s は UTF-8 のテキストではありません（%s バイト目）。</source>
        <translation>%s is not UTF-8 text (at byte %s).</translation>
    </message>
    <message>
        <source>%s は %s のテキストとして正しくありません（%s バイト目）。</source>
        <translation>%s is not valid %s text (at byte %s).</translation>
    </message>
    <message>
        <source>%s の文字コード %s は読めません。</source>
        <translation>The character set %2$s of %1$s cannot be read.</translation>
    </message>
    <message>
        <source>ファイル %s には列にできるキーが %s 個より多くあります。</source>
        <translation>%s has more than %s keys that could become columns.</translation>
    </message>
    <message>
        <source>ファイル %s には共有スタイルが %s 個より多くあります。スタイルの列なしで開いてください。</source>
        <translation>%s has more than %s shared styles. Open it without the style columns.</translation>
    </message>
    <message>
        <source>ファイル %s の %s は展開すると 1 GiB を超えるため開けません。</source>
        <translation>%2$s in %1$s cannot be opened: it expands to more than 1 GiB.</translation>
    </message>
    <message>
        <source>%s には 64 MiB を超える名前、概要、説明、時刻または値があります（%s バイト目から）。</source>
        <translation>%s has a name, snippet, description, time or value longer than 64 MiB (from byte %s).</translation>
    </message>
    <message>
        <source>ファイル %s は読み込みの途中で変更されました。</source>
        <translation>%s was changed while it was being read.</translation>
    </message>
    <message>
        <source>%s、%s</source>
        <translation>%s, %s</translation>
    </message>
    <message>
        <source>（ほか %s 個）</source>
        <translation> (and %s more)</translation>
    </message>
    <message>
        <source>%s の %s バイト目で始まる Placemark が閉じていません%s。</source>
        <translation>%1$s: a Placemark is not closed, starting at byte %2$s%3$s.</translation>
    </message>
    <message>
        <source>%s の %s バイト目の座標は値をカンマだけで区切っているため、経度,緯度,高度の組として 3 つずつ読みました。</source>
        <translation>%1$s: the coordinates at byte %2$s join their values by commas alone; they were read three at a time, as lon,lat,alt.</translation>
    </message>
    <message>
        <source>変更を保存しますか?</source>
        <translation>Save the changes?</translation>
    </message>
    <message>
        <source>テキストがメモの容量を超えています</source>
        <translation>The text is larger than the pane can hold</translation>
    </message>
    <message>
        <source>%s の %s バイト目で始まる Placemark の説明に %s 文字より長いキーがあり、列にしていません。</source>
        <translation>%1$s: the description of the Placemark starting at byte %2$s has a key longer than %3$s characters, which is no column.</translation>
    </message>
    <message>
        <source>ファイル %s に Placemark がありません。</source>
        <translation>There is no Placemark in %s.</translation>
    </message>
    <message>
        <source>一度に開けるファイルは 1 つです。次のファイルは開いていません:%s</source>
        <translation>Only one file can be opened at a time. These files were not opened:%s</translation>
    </message>
    <message>
        <source>メニュー項目 %s がありません</source>
        <translation>There is no menu item %s</translation>
    </message>
    <message>
        <source>ファイル &quot;%s&quot; は開いているファイルです。別の名前で保存してください。</source>
        <translation>&quot;%s&quot; is the opened file. Save under another name.</translation>
    </message>
    <message>
        <source>ファイル &quot;%s&quot; に書き込めません。%s</source>
        <translation>Cannot write to &quot;%s&quot;. %s</translation>
    </message>
    <message>
        <source>%s にない %s 文字を &quot;?&quot; として書き込みました。すべての文字を残すには「UTF-8 で保存」を選んでください。</source>
        <translation>Wrote %2$s characters that %1$s lacks as &quot;?&quot;. To keep every character, choose &quot;Save as UTF-8&quot;.</translation>
    </message>
    <message>
        <source>%s 個のセルが =、+、-、@、タブまたは CR で始まり、表計算ソフトで数式として実行されることがあります。先頭に ' を付けて書き込むには「%s」を選んでください。</source>
        <translation>Cells that begin with =, +, -, @, a tab or a CR, which a spreadsheet may run as formulas: %s. To write them after a ', choose &quot;%s&quot;.</translation>
    </message>
    <message>
        <source>ファイル %s は開けません。 %s </source>
        <translation>Cannot open file %s. %s</translation>
    </message>
    <message>
        <source>ファイル &quot;%s&quot; を作成できません。%s</source>
        <translation>Cannot create file &quot;%s&quot;. %s</translation>
    </message>
    <message>
        <source>メモリが不足しています</source>
        <translation>Out of memory</translation>
    </message>
    <message>
        <source>ストリームの書き込みエラーです</source>
        <translation>Stream write error</translation>
    </message>
    <message>
        <source>リストのインデックスが範囲を超えています (%s)</source>
        <translation>List index out of bounds (%s)</translation>
    </message>
    <message>
        <source>操作は中止されました</source>
        <translation>Operation aborted</translation>
    </message>
    <message>
        <source>表示(&amp;V)</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>テキスト</source>
        <translation>&amp;Text</translation>
    </message>
    <message>
        <source>表</source>
        <translation>T&amp;able</translation>
    </message>
    <message>
        <source>はい(&amp;Y)</source>
        <translation>&amp;Yes</translation>
    </message>
    <message>
        <source>いいえ(&amp;N)</source>
        <translation>&amp;No</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>中止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>読み込み中 %s MiB</source>
        <translation>Reading %s MiB</translation>
    </message>
    <message>
        <source>読み込み中 %s / %s MiB</source>
        <translation>Reading %s / %s MiB</translation>
    </message>
    <message>
        <source>他のツール向け</source>
        <translation>Habits of other tools</translation>
    </message>
    <message>
        <source>図形を WKT で</source>
        <translation>Geometry as WKT for QGIS</translation>
    </message>
    <message>
        <source>%s 個の wkt のセルが、表計算ソフトの 1 つのセルに入る 32,767 文字を超えています。そのまま書き込みました。</source>
        <translation>Wkt cells longer than the 32,767 characters a spreadsheet cell holds: %s. They were written whole.</translation>
    </message>
    <message>
        <source>ファイル %s の NetworkLink %s 個をたどりませんでした（最初のリンク先 %s）。同じアーカイブの中か、ファイルと同じフォルダ以下にある KML だけを読みます。</source>
        <translation>File %1$s: NetworkLinks not followed: %2$s (the first to %3$s). Only KML in the same archive, or in the file's folder or below it, is read.</translation>
    </message>
</context>
</TS>
