/*
 * Checks the 128-byte door return record both ways, against a golden layout and against oversized
 * names or length bytes. It then checks the file round trip: a record written for a node is taken
 * exactly once, and a damaged one is discarded. The file tests run in a fresh temporary directory,
 * so the relative name ZOTSYS.<node> lands there.
 */
#include "session/door_return.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_dir.h"
#include "util/program_end.h"

namespace {

using namespace session;

// The record as laid out byte by byte, written from the field table.
std::string Golden() {
  std::string bytes(128, '\0');
  bytes[0] = 1;                    // FullColor
  // Sixteen-bit fields are little-endian, low byte first, so 0x1234 is stored as 0x34 then 0x12.
  bytes[1] = 0x34, bytes[2] = 0x12;  // UserNumber 0x1234
  bytes[3] = 0x05, bytes[4] = 0x01;  // profile index 0x0105
  bytes[5] = 10;                   // name length
  bytes.replace(6, 10, "John Smith");
  return bytes;
}

TEST(DoorReturnRecord, GoldenBytes) {
  DoorReturnRecord record{true, 0x1234, 0x0105, "John Smith"};
  DoorReturnBytes bytes = EncodeDoorReturn(record);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), Golden());

  std::string golden = Golden();
  DoorReturnRecord decoded = DecodeDoorReturn(std::as_bytes(std::span(golden.data(), golden.size())));
  EXPECT_TRUE(decoded.FullColor);
  EXPECT_EQ(decoded.UserNumber, 0x1234);
  EXPECT_EQ(decoded.ProfileIndex, 0x0105);
  EXPECT_EQ(decoded.UserName, "John Smith");
}

TEST(DoorReturnRecord, NameIsCutAndLengthClamped) {
  DoorReturnRecord record{false, 1, 0, std::string(40, 'x')};
  DoorReturnBytes bytes = EncodeDoorReturn(record);
  // A 40-character name is cut to the 30 bytes the field holds. The length byte reads 30 and the
  // name ends at offset 35, so byte 36, just past it, stays zero.
  EXPECT_EQ(static_cast<int>(bytes[5]), 30);
  EXPECT_EQ(static_cast<int>(bytes[36]), 0);

  std::string corrupt = Golden();
  corrupt[5] = static_cast<char>(200);  // a length byte past the field
  DoorReturnRecord decoded = DecodeDoorReturn(std::as_bytes(std::span(corrupt.data(), corrupt.size())));
  // Decoding clamps the bad length to the same 30-byte field instead of reading past it.
  EXPECT_EQ(decoded.UserName.size(), 30u);
}

class InDirectory : public ::testing::Test {
 protected:
  // Relative paths resolve inside each test's own directory, and the pending file error is cleared
  // so one left by another test cannot fail these checks.
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Path());
    util::ClearFileError();
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    util::ClearFileError();
  }
  testsupport::TempDir dir_;
  std::filesystem::path old_;
};

TEST_F(InDirectory, WrittenThenTakenOnce) {
  ASSERT_EQ(WriteDoorReturnRecord(3, {true, 7, 2, "Jane Doe"}), 0);
  EXPECT_EQ(testsupport::ReadFile(dir_ / "ZOTSYS.3").size(), 128u);
  DoorReturnRecord record;
  ASSERT_EQ(TakeDoorReturnRecord(3, record), DoorReturnTaken::Taken);
  EXPECT_EQ(record.UserName, "Jane Doe");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "ZOTSYS.3"));
  EXPECT_EQ(TakeDoorReturnRecord(3, record), DoorReturnTaken::None);
  EXPECT_EQ(util::PendingFileError(), 0);
}

// A record cut short is thrown away without ending the session.
TEST_F(InDirectory, ShortRecordIsDamagedAndRemoved) {
  testsupport::WriteFile(dir_ / "ZOTSYS.1", "short");
  DoorReturnRecord record;
  EXPECT_EQ(TakeDoorReturnRecord(1, record), DoorReturnTaken::Damaged);
  EXPECT_EQ(util::PendingFileError(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "ZOTSYS.1"));
}

}  // namespace
