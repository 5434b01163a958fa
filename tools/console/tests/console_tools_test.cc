// The console tools' printers over canned inputs: the table printer.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "table_printer.h"

namespace {

TEST(TablePrinter, HeaderAlignmentAndCells) {
  std::ostringstream out;
  TablePrinter table("words", 1, 2, out);
  table.names = {"cnt", "word"};
  table.widths = {5, 8};
  table.alignments = {":---:", "---:"};
  table.show_index = false;
  table << 3 << "house";
  EXPECT_EQ(out.str(), "\n|  cnt|    word|\n|:---:|    ---:|\n|    3|   house|");
  EXPECT_EQ(table.table_width, 5 + 8 + 3);
}

TEST(TablePrinter, DefaultsLongHeadingsAndShortLastRow) {
  std::ostringstream out;
  TablePrinter table("t", 3, 3, out);
  for (int i = 1; i <= 7; ++i) table << i;
  // The index cell is in the header rows only; its marker is wider than the column.
  EXPECT_EQ(out.str(),
            "\n|   |    0|    1|    2|\n|:---:|:---:|:---:|:---:|"
            "\n|    1|    2|    3|\n|    4|    5|    6|\n|    7|");

  std::ostringstream wide;
  TablePrinter long_heading("t", 1, 2, wide);
  long_heading.names = {"a long heading", "b"};
  long_heading.show_index = false;
  long_heading << "x" << "yy";
  EXPECT_EQ(wide.str(), "\n|a long heading|    b|\n|:---:|:---:|\n|    x|   yy|");

  std::ostringstream none;
  TablePrinter empty("no columns", 0, 0, none);
  EXPECT_THROW(empty << 1, std::logic_error);
}

}  // namespace
