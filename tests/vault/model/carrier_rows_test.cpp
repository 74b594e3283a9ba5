// The page keeps its own copy of the carriers' notes: the copy must say what the rows say, row
// for row and in their order.
#include "vault/model/carrier_rows.h"

#include <gtest/gtest.h>

#include "support/page_table.h"

namespace tamberlyn::vault {
namespace {

TEST(CarrierRows, ThePageNotesTheCarriersAsTheRowsDo) {
  test::PageTable notes;
  for (const CarrierRow& row : kCarrierRows) {
    if (!row.note_key.empty()) notes.emplace_back(std::string(row.name), std::string(row.note_key));
  }
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(test::page_table("ai.js", "CARRIER_NOTES"), notes);
}

}  // namespace
}  // namespace tamberlyn::vault
