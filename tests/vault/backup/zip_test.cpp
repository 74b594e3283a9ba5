// The stored-only ZIP writer and strict reader against real peers: python's zipfile, unzip -t
// and zipinfo -v read what we write; archives that zip -0 and python write are read back; and
// every structural fault a hostile or foreign archive can carry is refused.
#include "vault/backup/zip.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/crypto.h"
#include "common/fs.h"
#include "vault/backup/storage_fixture.h"

namespace tamberlyn::vault {
namespace {

using storage_test::read_file;
using storage_test::run_child;
using storage_test::TempDir;
using storage_test::write_file;
using storage_test::write_text;

constexpr std::uint64_t kStampMs = 1'709'618'829'123;  // 2024-03-05 06:07:09.123 UTC

std::string hex(const Digest32& digest) { return crypto::hex_lower(digest); }
std::vector<std::string> hex(const std::vector<Digest32>& digests) {
  std::vector<std::string> out;
  for (const auto& d : digests) out.push_back(hex(d));
  return out;
}

std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7);
  return out;
}

fs::UniqueFd open_for_writing(const std::filesystem::path& path, int mode = O_RDWR) {
  return fs::UniqueFd(::open(path.c_str(), mode | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
}
fs::UniqueFd open_for_reading(const std::filesystem::path& path) {
  return fs::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

// Writes vault.tmbl from memory and two entries from files, as a backup does. `mode` is how
// the archive is open: O_RDWR (copied in the kernel, hashed in the archive), O_WRONLY (copied
// through our buffer) or O_WRONLY | O_APPEND (sources read whole first).
void write_sample_archive(const std::filesystem::path& archive, const std::filesystem::path& work,
                          int mode = O_RDWR) {
  write_file(work / "one.bin", pattern(5000, 1));
  write_file(work / "two.bin", pattern(41, 2));
  fs::UniqueFd out = open_for_writing(archive, mode);
  ASSERT_TRUE(out);
  ZipWriter writer(out.get(), kStampMs);
  ASSERT_TRUE(writer.add_bytes("vault.tmbl", as_bytes(std::string_view("{\"magic\":1}"))));
  for (const char* name : {"one.bin", "two.bin"}) {
    fs::UniqueFd in = open_for_reading(work / name);
    const std::uint64_t size = std::filesystem::file_size(work / name);
    auto added = writer.add_file(std::string("attachments/") + name, in.get(), size);
    ASSERT_TRUE(added);
    EXPECT_TRUE(*added);
  }
  auto digests = writer.file_digests();
  ASSERT_TRUE(digests);
  EXPECT_EQ(hex(*digests),
            (std::vector<std::string>{hex(crypto::sha256(read_file(work / "one.bin"))),
                                      hex(crypto::sha256(read_file(work / "two.bin")))}));
  auto end = writer.finish();
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, std::filesystem::file_size(archive));
  EXPECT_EQ(::lseek(out.get(), 0, SEEK_CUR), static_cast<off_t>(*end)) << "left at the end";
}

using storage_test::python;

std::expected<ZipReader, ZipError> open_reader(const fs::UniqueFd& fd,
                                               const std::filesystem::path& path,
                                               ZipLimits limits = {}) {
  return ZipReader::open(fd.get(), std::filesystem::file_size(path), limits);
}

TEST(DosDateTime, IsTheUtcCalendarTimeClampedToTheDosRange) {
  struct Case {
    std::uint64_t ms;
    std::uint16_t time;
    std::uint16_t date;
  };
  const Case cases[] = {
      {kStampMs, (6 << 11) | (7 << 5) | 4, (44 << 9) | (3 << 5) | 5},  // odd seconds round down
      {315'532'800'000, 0, (0 << 9) | (1 << 5) | 1},                   // 1980-01-01 00:00:00
      {315'532'799'999, 0, (0 << 9) | (1 << 5) | 1},                   // before 1980: clamped
      {0, 0, (0 << 9) | (1 << 5) | 1},
      {4'354'819'199'000, (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31},
      {4'354'819'200'000, (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31},  // 2108
      {UINT64_MAX, (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos_date_time_utc(c.ms), (DosDateTime{c.time, c.date})) << c.ms;
  }
}

TEST(ZipCrc32, IsTheStandardCrcAndContinuesAcrossCalls) {
  const auto all = as_bytes(std::string_view("123456789"));
  EXPECT_EQ(zip_crc32(0, all), 0xCBF43926u);
  EXPECT_EQ(zip_crc32(zip_crc32(0, all.first(4)), all.subspan(4)), 0xCBF43926u);
  EXPECT_EQ(zip_crc32(0, {}), 0u);
}

TEST(ZipWriter, PythonUnzipAndZipinfoReadStoredEntriesInOrderWithMode0600AndNothingExtra) {
  TempDir tmp;
  const auto archive = tmp.path() / "a.zip";
  write_sample_archive(archive, tmp.path());
  ASSERT_FALSE(::testing::Test::HasFatalFailure());

  const auto listed = python(R"(
import sys, zipfile, hashlib
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
print(z.comment.hex() or '-')
for i in z.infolist():
    print(i.filename, i.compress_type, oct(i.external_attr >> 16), i.create_system,
          len(i.extra), len(i.comment), i.flag_bits, '%04d-%02d-%02d %02d:%02d:%02d' % i.date_time,
          i.file_size, i.compress_size, hashlib.sha256(z.read(i)).hexdigest()[:16])
)",
                             {archive.string()});
  ASSERT_EQ(listed.exit_code, 0) << listed.out;
  auto short_sha = [&](const std::filesystem::path& p) {
    return crypto::hex_lower(crypto::sha256(read_file(p))).substr(0, 16);
  };
  const std::string stamp = "2024-03-05 06:07:08";
  const std::string expected =
      "-\n"
      "vault.tmbl 0 0o100600 3 0 0 0 " +
      stamp + " 11 11 " +
      crypto::hex_lower(crypto::sha256(as_bytes(std::string_view("{\"magic\":1}")))).substr(0, 16) +
      "\n"
      "attachments/one.bin 0 0o100600 3 0 0 0 " +
      stamp + " 5000 5000 " + short_sha(tmp.path() / "one.bin") + "\n" +
      "attachments/two.bin 0 0o100600 3 0 0 0 " + stamp + " 41 41 " +
      short_sha(tmp.path() / "two.bin") + "\n";
  EXPECT_EQ(listed.out, expected);

  const auto tested = run_child({"/usr/bin/unzip", "-t", archive.string()}, "");
  EXPECT_EQ(tested.exit_code, 0) << tested.out;
  EXPECT_NE(tested.out.find("No errors detected"), std::string::npos) << tested.out;

  const auto info = run_child({"/usr/bin/zipinfo", "-v", archive.string()}, "");
  ASSERT_EQ(info.exit_code, 0) << info.out;
  auto count = [&](std::string_view needle) {
    std::size_t n = 0;
    for (auto at = info.out.find(needle); at != std::string::npos;
         at = info.out.find(needle, at + 1)) {
      ++n;
    }
    return n;
  };
  EXPECT_EQ(count("There is no zipfile comment."), 1u);
  EXPECT_EQ(count("compression method:                             none (stored)"), 3u);
  EXPECT_EQ(count("Unix file attributes (100600 octal):            -rw-------"), 3u);
  EXPECT_EQ(count("length of extra field:                          0 bytes"), 3u);
  EXPECT_EQ(count("file last modified on (DOS date/time):          2024 Mar 5 06:07:08"), 3u);
}

TEST(ZipWriter, EveryWayOfOpeningTheArchiveGivesTheSameBytes) {
  TempDir tmp;
  write_sample_archive(tmp.path() / "rw.zip", tmp.path(), O_RDWR);
  write_sample_archive(tmp.path() / "wo.zip", tmp.path(), O_WRONLY);
  write_sample_archive(tmp.path() / "append.zip", tmp.path(), O_WRONLY | O_APPEND);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const auto rw = read_file(tmp.path() / "rw.zip");
  EXPECT_EQ(read_file(tmp.path() / "wo.zip"), rw);
  EXPECT_EQ(read_file(tmp.path() / "append.zip"), rw);
}

TEST(ZipWriter, WritesFromTheCurrentPositionOfAnOpenFile) {
  TempDir tmp;
  const auto path = tmp.path() / "a.zip";
  fs::UniqueFd out = open_for_writing(path);
  ZipWriter writer(out.get(), kStampMs);
  ASSERT_TRUE(writer.add_bytes("x", as_bytes(std::string_view("abc"))));
  ASSERT_TRUE(writer.finish());
  out.reset();
  // The reader finds the one entry where the writer put it.
  fs::UniqueFd in = open_for_reading(path);
  auto reader = open_reader(in, path);
  ASSERT_TRUE(reader) << reader.error().context;
  ASSERT_EQ(reader->entries().size(), 1u);
  auto data = reader->read(reader->entries()[0], 100);
  ASSERT_TRUE(data);
  EXPECT_EQ(std::string(data->begin(), data->end()), "abc");
}

TEST(ZipWriter, ASourceOfAnotherLengthIsReportedAndNotWritten) {
  TempDir tmp;
  write_file(tmp.path() / "src", pattern(10, 3));
  for (std::uint64_t expected : {9u, 11u}) {
    fs::UniqueFd out = open_for_writing(tmp.path() / "a.zip");
    fs::UniqueFd in = open_for_reading(tmp.path() / "src");
    ZipWriter writer(out.get(), kStampMs);
    auto added = writer.add_file("src", in.get(), expected);
    ASSERT_TRUE(added);
    EXPECT_FALSE(*added) << expected;
    EXPECT_FALSE(writer.add_bytes("more", as_bytes(std::string_view("x"))));
    EXPECT_FALSE(writer.finish()) << "a writer that gave up stays spent";
  }
}

TEST(ZipReader, ReadsWhatItWroteAndCopiesEntriesWithTheirDigest) {
  TempDir tmp;
  const auto archive = tmp.path() / "a.zip";
  write_sample_archive(archive, tmp.path());
  fs::UniqueFd in = open_for_reading(archive);
  auto reader = open_reader(in, archive);
  ASSERT_TRUE(reader) << reader.error().context;
  const auto entries = reader->entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "vault.tmbl");
  EXPECT_EQ(entries[1].name, "attachments/one.bin");
  EXPECT_EQ(entries[2].name, "attachments/two.bin");
  EXPECT_EQ(entries[1].external_attributes >> 16, kZipEntryMode);

  // Into targets open for reading too (copied in the kernel) and write-only ones.
  for (int mode : {O_RDWR, O_WRONLY}) {
    auto digests = reader->extract(entries.subspan(1), [&](std::size_t i) {
      return std::expected<fs::UniqueFd, ZipError>(
          open_for_writing(tmp.path() / ("copy" + std::to_string(i)), mode));
    });
    ASSERT_TRUE(digests) << mode << ": " << digests.error().context;
    EXPECT_EQ(read_file(tmp.path() / "copy0"), read_file(tmp.path() / "one.bin"));
    EXPECT_EQ(read_file(tmp.path() / "copy1"), read_file(tmp.path() / "two.bin"));
    EXPECT_EQ(hex(*digests),
              (std::vector<std::string>{hex(crypto::sha256(read_file(tmp.path() / "one.bin"))),
                                        hex(crypto::sha256(read_file(tmp.path() / "two.bin")))}));
  }
  EXPECT_FALSE(reader->read(entries[1], 4999)) << "over the caller's limit";

  // An archive in memory cannot be copied to a file in the kernel: the copy goes through us.
  const auto bytes = read_file(archive);
  fs::UniqueFd memory(::memfd_create("archive", MFD_CLOEXEC));
  ASSERT_EQ(::write(memory.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  auto from_memory = ZipReader::open(memory.get(), bytes.size(), {});
  ASSERT_TRUE(from_memory);
  auto digests = from_memory->extract(from_memory->entries().subspan(2), [&](std::size_t) {
    return std::expected<fs::UniqueFd, ZipError>(open_for_writing(tmp.path() / "copy2"));
  });
  ASSERT_TRUE(digests);
  EXPECT_EQ(read_file(tmp.path() / "copy2"), read_file(tmp.path() / "two.bin"));

  // The caller's refusal of a target stops the extraction with its error.
  auto refused = reader->extract(
      entries.subspan(1), [&](std::size_t i) -> std::expected<fs::UniqueFd, ZipError> {
        if (i == 1) return std::unexpected(ZipError{ZipError::Kind::Io, EACCES, "mine"});
        return open_for_writing(tmp.path() / "copy0");
      });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().context, "mine");
}

TEST(ZipReader, AcceptsStoredArchivesOfZipAndPython) {
  TempDir tmp;
  write_file(tmp.path() / "vault.tmbl", pattern(300, 9));
  std::filesystem::create_directory(tmp.path() / "attachments");
  write_file(tmp.path() / "attachments" / "b.bin", pattern(70, 4));
  write_file(tmp.path() / "attachments" / "a.bin", pattern(80, 5));
  // zip with and without its extra fields (-X), in the order given on the command line.
  const std::pair<const char*, const char*> runs[] = {{"-q -0 -D -X", "plain.zip"},
                                                      {"-q -0 -D", "extras.zip"}};
  for (const auto& [options, zip_name] : runs) {
    const auto made = run_child({"/bin/sh", "-c",
                                 "cd \"$1\" && exec /usr/bin/zip " + std::string(options) +
                                     " \"$2\" vault.tmbl attachments/b.bin attachments/a.bin",
                                 "sh", tmp.path().string(), std::string(zip_name)},
                                "");
    ASSERT_EQ(made.exit_code, 0) << made.out;
    const auto path = tmp.path() / zip_name;
    fs::UniqueFd in = open_for_reading(path);
    auto reader = open_reader(in, path);
    ASSERT_TRUE(reader) << options << ": " << reader.error().context;
    ASSERT_EQ(reader->entries().size(), 3u);
    EXPECT_EQ(reader->entries()[1].name, "attachments/b.bin");
    auto data = reader->read(reader->entries()[2], 1000);
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, pattern(80, 5));
  }
  const auto py = python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:
    z.writestr('vault.tmbl', b'{}')
    z.writestr('attachments/x.bin', b'y' * 50)
)",
                         {(tmp.path() / "py.zip").string()});
  ASSERT_EQ(py.exit_code, 0) << py.out;
  fs::UniqueFd in = open_for_reading(tmp.path() / "py.zip");
  auto reader = open_reader(in, tmp.path() / "py.zip");
  ASSERT_TRUE(reader) << reader.error().context;
  EXPECT_EQ(reader->entries().size(), 2u);
}

// Archives written by python with one fault each.
TEST(ZipReader, RefusesForeignArchivesWithComments64BitRecordsOrRepeatedNames) {
  TempDir tmp;
  const auto py = python(R"(
import sys, zipfile, os, warnings
warnings.simplefilter('ignore')
d = sys.argv[1]
def make(name, **kw):
    return zipfile.ZipFile(os.path.join(d, name), 'w', zipfile.ZIP_STORED)
with make('comment.zip') as z:
    z.writestr('vault.tmbl', b'{}'); z.comment = b'hello'
with make('zip64.zip') as z:
    with z.open('vault.tmbl', 'w', force_zip64=True) as f: f.write(b'{}')
with make('twice.zip') as z:
    z.writestr('vault.tmbl', b'{}'); z.writestr('vault.tmbl', b'{}')
)",
                         {tmp.path().string()});
  ASSERT_EQ(py.exit_code, 0) << py.out;
  for (const char* name : {"comment.zip", "zip64.zip", "twice.zip"}) {
    const auto path = tmp.path() / name;
    fs::UniqueFd in = open_for_reading(path);
    auto reader = open_reader(in, path);
    ASSERT_FALSE(reader) << name;
    EXPECT_EQ(reader.error().kind, ZipError::Kind::Format) << name;
  }
}

TEST(ZipReader, RefusesDeflatedEntriesOnRead) {
  TempDir tmp;
  write_file(tmp.path() / "vault.tmbl", std::vector<std::uint8_t>(2000, 'a'));
  const auto made =
      run_child({"/bin/sh", "-c", "cd \"$1\" && exec /usr/bin/zip -q -9 -X d.zip vault.tmbl", "sh",
                 tmp.path().string()},
                "");
  ASSERT_EQ(made.exit_code, 0) << made.out;
  fs::UniqueFd in = open_for_reading(tmp.path() / "d.zip");
  auto reader = open_reader(in, tmp.path() / "d.zip");
  ASSERT_TRUE(reader) << "a deflated entry is well formed; reading it is what is refused";
  EXPECT_EQ(reader->entries()[0].method, 8);
  auto data = reader->read(reader->entries()[0], 1 << 20);
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error().kind, ZipError::Kind::Format);
}

// Byte-level faults of an archive we wrote: each must be refused when the archive is opened.
TEST(ZipReader, RefusesStructuralFaults) {
  TempDir tmp;
  const auto archive = tmp.path() / "a.zip";
  write_sample_archive(archive, tmp.path());
  const std::vector<std::uint8_t> good = read_file(archive);
  const std::size_t end = good.size() - kZipEndRecordBytes;
  const std::size_t directory = good[end + 16] | (good[end + 17] << 8);
  auto put16 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  struct Fault {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> apply;
    const char* context = nullptr;  // when the reason must be this one
  };
  const std::vector<Fault> faults = {
      {"one byte after the end record", [](auto& b) { b.push_back(0); }},
      {"comment length without comment", [&](auto& b) { put16(b, end + 20, 1); }},
      {"comment",
       [&](auto& b) {
         put16(b, end + 20, 3);
         b.insert(b.end(), {'a', 'b', 'c'});
       }},
      {"last byte missing", [](auto& b) { b.pop_back(); }},
      {"second disk", [&](auto& b) { put16(b, end + 4, 1); }},
      {"disk entry count differs", [&](auto& b) { put16(b, end + 8, 2); }},
      {"zero entries",
       [&](auto& b) {
         put16(b, end + 8, 0);
         put16(b, end + 10, 0);
       }},
      {"ZIP64 entry count marker",
       [&](auto& b) {
         put16(b, end + 8, 0xFFFF);
         put16(b, end + 10, 0xFFFF);
       }},
      {"ZIP64 end record before the end record",
       [&](auto& b) {
         std::vector<std::uint8_t> record(56 + 20, 0);
         record[0] = 0x50, record[1] = 0x4b, record[2] = 0x06, record[3] = 0x06;
         record[56] = 0x50, record[57] = 0x4b, record[58] = 0x06, record[59] = 0x07;
         b.insert(b.begin() + static_cast<std::ptrdiff_t>(end), record.begin(), record.end());
       }},
      {"local name differs", [](auto& b) { b[30] = 'V'; }},
      {"local method differs", [](auto& b) { b[8] = 8; }},
      {"local size differs", [](auto& b) { b[18] ^= 1; }},
      {"local signature", [](auto& b) { b[0] = 'Q'; }},
      {"no end signature", [&](auto& b) { b[end] = 0; }},
      {"encrypted entry",
       [&](auto& b) {
         b[6] |= 1;
         b[directory + 8] |= 1;
       }},
      {"ZIP64 extra field in the directory",
       [&](auto& b) {
         // The first entry's name becomes "va" followed by an extra field holding a ZIP64
         // record of four bytes.
         put16(b, directory + 28, 2);
         put16(b, directory + 30, 8);
         b[directory + 48] = 1, b[directory + 49] = 0, b[directory + 50] = 4, b[directory + 51] = 0;
       },
       "extra field"},
      {"directory entry on another disk", [&](auto& b) { put16(b, directory + 34, 1); }},
      {"second entry before the first ends",
       [&](auto& b) {
         // The second directory entry points at the first local header again.
         const std::size_t second = directory + 46 + 10;
         b[second + 42] = 0, b[second + 43] = 0, b[second + 44] = 0, b[second + 45] = 0;
       }},
  };
  for (const Fault& fault : faults) {
    std::vector<std::uint8_t> bytes = good;
    fault.apply(bytes);
    const auto path = tmp.path() / "bad.zip";
    write_file(path, bytes);
    fs::UniqueFd in = open_for_reading(path);
    auto reader = open_reader(in, path);
    ASSERT_FALSE(reader) << fault.what;
    EXPECT_EQ(reader.error().kind, ZipError::Kind::Format) << fault.what;
    if (fault.context != nullptr) {
      EXPECT_NE(reader.error().context.find(fault.context), std::string::npos)
          << fault.what << ": " << reader.error().context;
    }
  }
}

TEST(ZipReader, LimitsOnEntriesAndDirectorySize) {
  TempDir tmp;
  const auto archive = tmp.path() / "a.zip";
  write_sample_archive(archive, tmp.path());
  fs::UniqueFd in = open_for_reading(archive);
  EXPECT_TRUE(open_reader(in, archive, ZipLimits{3, 1 << 20}));
  EXPECT_FALSE(open_reader(in, archive, ZipLimits{2, 1 << 20}));
  const std::uint64_t directory = 3 * 46 + 10 + 19 + 19;
  EXPECT_TRUE(open_reader(in, archive, ZipLimits{3, directory}));
  EXPECT_FALSE(open_reader(in, archive, ZipLimits{3, directory - 1}));
}

TEST(ZipReader, DataThatDoesNotMatchItsCrcIsACrcFault) {
  TempDir tmp;
  const auto archive = tmp.path() / "a.zip";
  write_sample_archive(archive, tmp.path());
  std::vector<std::uint8_t> bytes = read_file(archive);
  bytes[30 + 10 + 2] ^= 0x01;  // inside vault.tmbl's data
  const std::size_t second = 30 + 10 + 11 + 30 + 19 + 100;
  bytes[second] ^= 0x01;  // inside attachments/one.bin
  write_file(archive, bytes);
  fs::UniqueFd in = open_for_reading(archive);
  auto reader = open_reader(in, archive);
  ASSERT_TRUE(reader);
  auto data = reader->read(reader->entries()[0], 100);
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error().kind, ZipError::Kind::Crc);
  for (int mode : {O_RDWR, O_WRONLY}) {
    auto copied = reader->extract(reader->entries().subspan(1), [&](std::size_t i) {
      return std::expected<fs::UniqueFd, ZipError>(
          open_for_writing(tmp.path() / ("copy" + std::to_string(i)), mode));
    });
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().kind, ZipError::Kind::Crc);
    EXPECT_EQ(copied.error().context, "CRC-32 of attachments/one.bin");
  }
}

}  // namespace
}  // namespace tamberlyn::vault
