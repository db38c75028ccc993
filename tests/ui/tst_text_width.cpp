// Display widths, shrink_text and pair lines against the worked examples.
#include <QTest>

#include "ui/pair_list.h"
#include "ui/text_width.h"

using namespace tabvane;

// Checks the column arithmetic behind the window's pair list: the width of one character, cutting
// a text at a limit, shortening a long name and building a pair's line from those pieces. Wide and
// ambiguous characters count as two columns, the others here as one. Each test function reads one
// row at a time from the table filled by its _data partner, so a new case needs a new row and no
// new code.
class TestTextWidth : public QObject {
  Q_OBJECT

 private slots:
  void charWidth_data();
  void charWidth();
  void trimToWidth_data();
  void trimToWidth();
  void shrinkText_data();
  void shrinkText();
  void pairLine_data();
  void pairLine();
};

void TestTextWidth::charWidth_data() {
  QTest::addColumn<uint>("code");
  QTest::addColumn<int>("width");
  QTest::addRow("ASCII A") << 0x41u << 1;
  QTest::addRow("space") << 0x20u << 1;
  QTest::addRow("CJK ideograph") << 0x58F2u << 2;       // 売
  QTest::addRow("hiragana") << 0x3042u << 2;            // あ
  QTest::addRow("fullwidth A") << 0xFF21u << 2;         // Ａ, F
  QTest::addRow("halfwidth katakana") << 0xFF71u << 1;  // ｱ, H
  QTest::addRow("Greek alpha (ambiguous)") << 0x3B1u << 2;
  QTest::addRow("circled digit one (ambiguous)") << 0x2460u << 2;
  QTest::addRow("white circle (ambiguous)") << 0x25CBu << 2;
  QTest::addRow("ideographic space") << 0x3000u << 2;  // F
  QTest::addRow("e acute (ambiguous)") << 0xE9u << 2;
  QTest::addRow("Hangul syllable") << 0xAC00u << 2;
  QTest::addRow("emoji") << 0x1F600u << 2;
  QTest::addRow("Cyrillic a (ambiguous)") << 0x430u << 2;
  QTest::addRow("Hebrew alef (neutral)") << 0x5D0u << 1;
  QTest::addRow("non-breaking space (neutral)") << 0xA0u << 1;
}

void TestTextWidth::charWidth() {
  QFETCH(uint, code);
  QFETCH(int, width);
  QCOMPARE(char_width(static_cast<char32_t>(code)), width);
}

void TestTextWidth::trimToWidth_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("limit");
  QTest::addColumn<QString>("start");
  QTest::addRow("fits whole") << "Sheet1" << 10 << "Sheet1";
  QTest::addRow("exact") << "ABCD" << 4 << "ABCD";
  QTest::addRow("cut") << "ABCDE" << 4 << "ABCD";
  QTest::addRow("wide straddles the limit") << "ABC売" << 4 << "ABC";
  // A takes one column and 売 would need columns 2 and 3. Cutting stops at the first character that
  // does not fit, although B alone would still have room.
  QTest::addRow("no later narrow char after a stop") << "A売B" << 2 << "A";
  QTest::addRow("zero width") << "A" << 0 << "";
  QTest::addRow("empty") << "" << 5 << "";
  QTest::addRow("negative width") << "AB" << -3 << "";
}

void TestTextWidth::trimToWidth() {
  QFETCH(QString, text);
  QFETCH(int, limit);
  QFETCH(QString, start);
  QCOMPARE(QString::fromStdString(trim_to_width(text.toStdString(), limit)), start);
}

void TestTextWidth::shrinkText_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("textWidth");
  QTest::addColumn<int>("limit");
  QTest::addColumn<QString>("result");
  QTest::addColumn<int>("resultWidth");
  // Eight columns wide: two spaces, four dots and the wide 略, so 2 + 4 + 2.
  const QString ellipsis = QString::fromUtf8(" ..略.. ");
  QTest::addRow("fits") << "Sheet1" << 6 << 18 << "Sheet1" << 6;
  QTest::addRow("exactly 18") << "ABCDEFGHIJKLMNOPQR" << 18 << 18 << "ABCDEFGHIJKLMNOPQR" << 18;
  // Here the head can fill 10 columns, and 10 + 8 for the ellipsis would use up all 18 with no
  // room for an end piece. The expected result is a plain cut at 18 instead.
  QTest::addRow("19 is cut to 18")
      << "ABCDEFGHIJKLMNOPQRS" << 19 << 18 << "ABCDEFGHIJKLMNOPQR" << 18;
  QTest::addRow("wide, head 10") << "売上集計表売上集計表" << 20 << 18 << "売上集計表売上集計"
                                 << 18;
  // 売上集計表 takes 10 columns, _2024 another 5 and 年 2, which makes 17. 度 would reach 19, so the
  // result stays one column short of the limit.
  QTest::addRow("wide straddles the 18th column")
      << "売上集計表_2024年度" << 19 << 18 << "売上集計表_2024年" << 17;
  // After nine letters a wide character would cross column 10, so the head stays at 9. With the
  // ellipsis that is 17, and the last C fills column 18.
  QTest::addRow("head 9, narrow last character")
      << "ABCDEFGHI売上集計表ABC" << 22 << 18 << "ABCDEFGHI" + ellipsis + "C" << 18;
  // The same head leaves one column after the ellipsis, too little for the wide 表, so the text
  // ends with the ellipsis at 17.
  QTest::addRow("head 9, wide last character")
      << "ABCDEFGHI売上集計表" << 19 << 18 << "ABCDEFGHI" + ellipsis << 17;
  QTest::addRow("column text fits") << "B" << 1 << 4 << "B" << 1;
  QTest::addRow("column text cut") << "A:C,E/F" << 7 << 4 << "A:C," << 4;
  QTest::addRow("column text, wide straddles") << "ABC売" << 5 << 4 << "ABC" << 3;
  QTest::addRow("Greek letters are ambiguous") << "αβγ" << 6 << 4 << "αβ" << 4;
  QTest::addRow("empty") << "" << 0 << 4 << "" << 0;
}

void TestTextWidth::shrinkText() {
  QFETCH(QString, text);
  QFETCH(int, textWidth);
  QFETCH(int, limit);
  QFETCH(QString, result);
  QFETCH(int, resultWidth);
  QCOMPARE(str_width(text.toStdString()), textWidth);
  const std::string shrunk = shrink_text(text.toStdString(), limit);
  QCOMPARE(QString::fromStdString(shrunk), result);
  QCOMPARE(str_width(shrunk), resultWidth);
}

void TestTextWidth::pairLine_data() {
  QTest::addColumn<int>("number");
  QTest::addColumn<QString>("sh1");
  QTest::addColumn<QString>("sh2");
  QTest::addColumn<QString>("thr");
  QTest::addColumn<QString>("col");
  QTest::addColumn<QString>("line");
  QTest::addRow("plain") << 0 << "Sheet1"
                         << "Sheet1"
                         << "1.00"
                         << ""
                         << "[00]::Sheet1::Sheet1::1.00::";
  QTest::addRow("column text cut") << 3 << "Sheet1"
                                   << "Sheet1"
                                   << "1.00"
                                   << "A:C,E/F"
                                   << "[03]::Sheet1::Sheet1::1.00::A:C,";
  // Inside a line the left name is shortened just as in the shrinkText table, while the number is
  // padded to two digits.
  QTest::addRow("long left name") << 12 << "ABCDEFGHI売上集計表ABC"
                                  << "Sheet2"
                                  << "0.85"
                                  << ""
                                  << QString::fromUtf8("[12]::ABCDEFGHI ..略.. C::Sheet2::0.85::");
  QTest::addRow("last number") << 31 << "a"
                               << "b"
                               << "0.10"
                               << ""
                               << "[31]::a::b::0.10::";
}

void TestTextWidth::pairLine() {
  QFETCH(int, number);
  QFETCH(QString, sh1);
  QFETCH(QString, sh2);
  QFETCH(QString, thr);
  QFETCH(QString, col);
  QFETCH(QString, line);
  const shdataclass pair{sh1.toStdString(), sh2.toStdString(), thr.toStdString(),
                         col.toStdString()};
  QCOMPARE(QString::fromStdString(pair_line(static_cast<std::size_t>(number), pair)), line);
}

// The functions under test work on strings alone, so no application object is created.
QTEST_APPLESS_MAIN(TestTextWidth)
#include "tst_text_width.moc"
