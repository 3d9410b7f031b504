#!/usr/bin/env python3
"""Writes the encoding fixtures: each NAME.kml holds a few Placemarks in the
encoding its declaration names, and NAME.utf8.kml the same text in UTF-8.
Run from this folder; the files are committed, so tests need no Python."""
import codecs

# (file, declared name, Python's codec, a mark to put first, names of places)
CASES = [
    ("shift_jis", "Shift_JIS", "cp932", b"",
     ["東京駅", "札幌 ①番出口", "髙島屋～本店", "ｶﾀｶﾅ"]),
    ("euc-jp", "EUC-JP", "euc_jp", b"", ["東京駅", "大阪城公園", "ｶﾀｶﾅ"]),
    # JIS X 0212, three bytes each: 0x8F and two more.
    ("euc-jp-0212", "EUC-JP", "euc_jp", b"",
     ["丂 龥 東京駅", "¡Hola! ¿Qué tal? Ǎǎ Ĉĉ ˘", "ｶﾀｶﾅ 鄧小路"]),
    ("iso-2022-jp", "ISO-2022-JP", "iso2022_jp", b"", ["東京駅", "京都 A 御所"]),
    ("gb2312", "GB2312", "gbk", b"", ["北京站", "上海 外滩"]),
    ("gbk", "GBK", "gbk", b"", ["北京站", "廣州 镕"]),
    ("big5", "Big5", "big5", b"", ["臺北車站", "高雄 港"]),
    ("euc-kr", "EUC-KR", "euc_kr", b"", ["서울역", "부산 해운대"]),
    ("iso-8859-1", "ISO-8859-1", "latin_1", b"", ["Zürich", "Straße café"]),
    ("iso-8859-2", "ISO-8859-2", "iso8859_2", b"", ["Łódź", "Kraków Žilina"]),
    ("iso-8859-3", "ISO-8859-3", "iso8859_3", b"", ["Ħamrun", "Għajnsielem"]),
    ("iso-8859-4", "ISO-8859-4", "iso8859_4", b"", ["Šiauliai", "Ķekava"]),
    ("iso-8859-5", "ISO-8859-5", "iso8859_5", b"", ["Москва", "Київ"]),
    ("iso-8859-6", "ISO-8859-6", "iso8859_6", b"", ["القاهرة"]),
    ("iso-8859-7", "ISO-8859-7", "iso8859_7", b"", ["Αθήνα", "Θεσσαλονίκη"]),
    ("iso-8859-8", "ISO-8859-8", "iso8859_8", b"", ["ירושלים"]),
    ("iso-8859-9", "ISO-8859-9", "iso8859_9", b"", ["İstanbul", "Şanlıurfa"]),
    ("iso-8859-13", "ISO-8859-13", "iso8859_13", b"", ["Rīga", "Kaunas ų"]),
    ("iso-8859-15", "ISO-8859-15", "iso8859_15", b"", ["€ œuvre", "Ÿ"]),
    ("windows-1250", "windows-1250", "cp1250", b"", ["Łódź", "Brno ť"]),
    ("windows-1251", "windows-1251", "cp1251", b"", ["Москва", "Київ"]),
    ("windows-1252", "windows-1252", "cp1252", b"", ["Zürich €", "“quoted”"]),
    ("windows-1253", "windows-1253", "cp1253", b"", ["Αθήνα"]),
    ("windows-1254", "windows-1254", "cp1254", b"", ["İstanbul"]),
    ("windows-1255", "windows-1255", "cp1255", b"", ["ירושלים"]),
    ("windows-1256", "windows-1256", "cp1256", b"", ["القاهرة"]),
    ("windows-1257", "windows-1257", "cp1257", b"", ["Rīga"]),
    ("windows-1258", "windows-1258", "cp1258", b"", ["Hà Nam"]),
    ("utf-16le", "UTF-16", "utf_16_le", codecs.BOM_UTF16_LE, ["東京駅", "𠮷野家"]),
    ("utf-16be", "UTF-16", "utf_16_be", codecs.BOM_UTF16_BE, ["東京駅", "𠮷野家"]),
    ("utf-16le-nomark", "UTF-16LE", "utf_16_le", b"", ["東京駅", "𠮷野家"]),
    ("utf-32le", "UTF-32", "utf_32_le", codecs.BOM_UTF32_LE, ["東京駅", "𠮷野家"]),
    ("utf-32be", "UTF-32", "utf_32_be", codecs.BOM_UTF32_BE, ["東京駅", "𠮷野家"]),
]


def kml(declared, names):
    marks = "".join(
        f"<Placemark>\n  <name>{name}</name>\n"
        f"  <Point><coordinates>{139 + i}.5,{35 + i}.25</coordinates></Point>\n</Placemark>\n"
        for i, name in enumerate(names))
    return (f'<?xml version="1.0" encoding="{declared}"?>\n'
            f'<kml xmlns="http://www.opengis.net/kml/2.2"><Document>\n{marks}</Document></kml>\n')


for file, declared, codec, mark, names in CASES:
    names = names + ["A 2"]  # at least two Placemarks each
    text = kml(declared, names)
    with open(f"{file}.kml", "wb") as f:
        f.write(mark + text.encode(codec))
    with open(f"{file}.utf8.kml", "wb") as f:
        f.write(kml("UTF-8", names).encode("utf-8"))
