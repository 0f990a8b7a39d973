#include <gtest/gtest.h>

#include "archive/FDBArchive.h"
#include "fixture/FixtureWriter.h"
#include "support/Process.h"

using namespace fixture;
using testing_support::TempDir;

namespace {

std::string WriteArchive(const TempDir& dir, const ArchiveBuilder& builder, const std::string& name = "a.fdb") {
    std::string path = dir / name;
    testing_support::WriteFile(path, builder.Build());
    return path;
}

}  // namespace

TEST(ArchiveReader, ReadsNamesAndEntryInfo) {
    TempDir dir;
    ArchiveBuilder builder;
    builder.Add("abc", ToBytes("hello"));
    builder.Add("", ToBytes(""));
    Entry& image = builder.AddImage("x\\y.dds", Bytes(64, 1), {4, 4, 4, 1});
    image.extraHeader = Bytes(8, 0xEE);
    FDBArchive archive(WriteArchive(dir, builder));
    ASSERT_EQ(archive.EntryCount(), 3u);
    EXPECT_STREQ(archive.EntryName(0), "abc");
    EXPECT_STREQ(archive.EntryName(1), "");
    EXPECT_STREQ(archive.EntryName(2), "x\\y.dds");

    FDBEntryInfo info;
    ASSERT_TRUE(archive.ReadEntryInfo(2, info));
    EXPECT_EQ(info.type, 2u);
    EXPECT_EQ(info.extraLength, 8u);
    EXPECT_EQ(info.storedSize, info.blockLength - 8 - 32 - 16);
    EXPECT_EQ(info.storedSize, 64u);
    EXPECT_EQ(info.pixelFormat, 4u);
    EXPECT_EQ(info.width, 4u);
    EXPECT_EQ(info.mipCount, 1u);
    EXPECT_STREQ(info.name, "x\\y.dds");
}
