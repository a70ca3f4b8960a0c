/*
 * Checks the JSON of an index status: keys in fixed order, and a total of 2^64 - 1 written as an
 * unsigned number.
 */
#include <gtest/gtest.h>

#include "state/index_status.hpp"

namespace kelbo {
namespace {

TEST(IndexStatusJson, KeysInOrderAndUnsignedCounts) {
  EXPECT_EQ(dump_json(write_index_status({})), R"({"scanning":false,"scanned":0,"total":0,"files":0})");
  IndexStatus busy{true, 25, 18446744073709551615ull, 7};
  EXPECT_EQ(dump_json(write_index_status(busy)),
            R"({"scanning":true,"scanned":25,"total":18446744073709551615,"files":7})");
}

}  // namespace
}  // namespace kelbo
