// ZIP extraction of the update package with zlib, for the Windows build (which has no libzip):
// the archive's central directory is read here, each entry stored or deflated. The same contract
// and the same name rule as zip_extract.cpp; see extract_zip in install.h.
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "lib/updater/install.h"
#include "lib/updater/zip_entry_path.h"
#include "platform/platform.h"

namespace tunora::updater {
namespace fs = std::filesystem;
namespace {

// Unpacks a ZIP archive held in memory into a folder, in two passes. The first finds the end
// record, walks the central directory into a list of entries, then locates each entry's data
// through its local header, unpacks it and compares its CRC. The second creates folders and files
// from the results, so a damaged archive fails before anything reaches the disk. Offsets and sizes
// come from the archive itself, so they are compared with the known bounds before the bytes they
// point to are used. The first failure ends the extraction and its message goes to the caller.
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kEndRecordSize = 22;
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;

Error unreadable(std::string_view reason) {
  return fail("the update archive could not be read: " + std::string(reason));
}

// Little-endian fields at an offset, nothing past the end of the bytes.
class Bytes {
 public:
  explicit Bytes(std::string_view bytes) : bytes_(bytes) {}
  size_t size() const { return bytes_.size(); }
  // The length is compared with what remains after the offset, because offset + length could wrap
  // around for a huge value and pass.
  bool has(size_t offset, size_t length) const { return offset <= bytes_.size() && length <= bytes_.size() - offset; }
  std::optional<uint16_t> u16(size_t offset) const {
    if (!has(offset, 2)) return std::nullopt;
    // The low byte comes first: the bytes 50 4b give 0x4b50.
    return static_cast<uint16_t>(byte(offset) | byte(offset + 1) << 8);
  }
  std::optional<uint32_t> u32(size_t offset) const {
    if (!has(offset, 4)) return std::nullopt;
    return static_cast<uint32_t>(byte(offset) | byte(offset + 1) << 8 | byte(offset + 2) << 16) |
           static_cast<uint32_t>(byte(offset + 3)) << 24;
  }
  // Call it only for a range already checked: substr throws when the offset lies past the end and
  // silently shortens a length that is too long.
  std::string_view view(size_t offset, size_t length) const { return bytes_.substr(offset, length); }

 private:
  // Goes through unsigned char because a plain char may be signed: 0x80 would widen to 0xFFFFFF80
  // and spoil the bits of the other bytes.
  uint32_t byte(size_t offset) const { return static_cast<unsigned char>(bytes_[offset]); }
  std::string_view bytes_;
};

// One file or folder as the central directory describes it. The name keeps the archive's raw bytes
// for comparison with the local header; the path is what zip_entry_path made of it and is used for
// writing.
struct Entry {
  std::string name;
  uint16_t method = 0;
  uint32_t crc = 0;
  uint32_t compressed = 0;
  uint32_t size = 0;
  uint32_t local_offset = 0;
  fs::path path;
  bool directory = false;
};

struct Directory {
  std::vector<Entry> entries;
  size_t offset = 0;  // where the central directory starts: every entry's data lies before it
};

// The end-of-central-directory record: the last one whose comment reaches exactly to the end.
std::optional<size_t> find_end_record(const Bytes& zip) {
  if (zip.size() < kEndRecordSize) return std::nullopt;
  const size_t last = zip.size() - kEndRecordSize;
  // The comment's length is a 16-bit field, so the record can start at most 0xFFFF bytes before
  // the last possible place.
  const size_t first = last > 0xFFFF ? last - 0xFFFF : 0;
  for (size_t at = last + 1; at-- > first;) {
    // In a 100-byte archive without a comment the record starts at 78, since 78 + 22 + 0 = 100.
    // Signature bytes that merely occur inside a comment are passed over unless their length field
    // fits as well.
    if (zip.u32(at) == kEndSignature && at + kEndRecordSize + *zip.u16(at + 20) == zip.size()) return at;
  }
  return std::nullopt;
}

Result<Directory> read_directory(const Bytes& zip, std::uint64_t max_total_bytes) {
  const auto end = find_end_record(zip);
  if (!end) return unreadable("not a ZIP archive");
  const uint16_t disk = *zip.u16(*end + 4), cd_disk = *zip.u16(*end + 6);
  const uint16_t on_disk = *zip.u16(*end + 8), count = *zip.u16(*end + 10);
  const uint32_t cd_size = *zip.u32(*end + 12), cd_offset = *zip.u32(*end + 16);
  // These all-ones values are ZIP64's sign that the real number is kept in another record, so they
  // must not be taken as counts or offsets.
  if (count == 0xFFFF || cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF)
    return unreadable("ZIP64 archives are not supported");
  if (disk != 0 || cd_disk != 0 || on_disk != count) return unreadable("multi-part archives are not supported");
  // The directory must end exactly where the end record begins, for example offset 1000 and size
  // 200 with the record at 1200. The sum is made in 64 bits so that two large 32-bit values cannot
  // wrap.
  if (static_cast<uint64_t>(cd_offset) + cd_size != *end) return unreadable("the central directory is damaged");

  Directory directory;
  directory.offset = cd_offset;
  std::uint64_t total = 0;
  size_t at = cd_offset;
  for (uint16_t i = 0; i < count; ++i) {
    if (!zip.has(at, kCentralHeaderSize) || at + kCentralHeaderSize > *end || zip.u32(at) != kCentralSignature)
      return unreadable("the central directory is damaged");
    Entry entry;
    const uint16_t flags = *zip.u16(at + 8);
    entry.method = *zip.u16(at + 10);
    entry.crc = *zip.u32(at + 16);
    entry.compressed = *zip.u32(at + 20);
    entry.size = *zip.u32(at + 24);
    const size_t name_length = *zip.u16(at + 28);
    // A record is the fixed header followed by name, extra field and comment, each of variable
    // length; the next record starts right after them.
    const size_t record = kCentralHeaderSize + name_length + *zip.u16(at + 30) + *zip.u16(at + 32);
    entry.local_offset = *zip.u32(at + 42);
    if (at + record > *end) return unreadable("the central directory is damaged");
    entry.name = std::string(zip.view(at + kCentralHeaderSize, name_length));
    at += record;

    auto path = zip_entry_path(entry.name);
    if (!path) return fail(path.error());
    entry.path = std::move(path.value());
    entry.directory = entry.name.back() == '/' || entry.name.back() == '\\';
    if (flags & kFlagEncrypted) return unreadable("encrypted entries are not supported");
    if (entry.method != kStored && entry.method != kDeflated)
      return unreadable("compression method " + std::to_string(entry.method) + " is not supported");
    if (entry.method == kStored && entry.compressed != entry.size)
      return unreadable("a stored entry's sizes disagree");
    // Adds up declared sizes, before anything is unpacked. The limit also holds for the real
    // output, because a stored entry's two sizes must agree and inflate_exactly accepts no other
    // length than the declared one.
    total += entry.size;
    if (total > max_total_bytes) return fail("the update archive unpacks to more than its size limit");
    directory.entries.push_back(std::move(entry));
  }
  // The counted entries must fill the directory completely; leftover bytes mean that the count and
  // the size contradict each other.
  if (at != *end) return unreadable("the central directory is damaged");
  return directory;
}

// The entry's data as the archive holds it: after its local header, which must name it too.
Result<std::string_view> entry_data(const Bytes& zip, const Directory& directory, const Entry& entry) {
  const size_t at = entry.local_offset;
  if (at + kLocalHeaderSize > directory.offset || zip.u32(at) != kLocalSignature)
    return unreadable("an entry's local header is missing");
  const size_t name_length = *zip.u16(at + 26);
  // The extra field's length is taken from the local header, as it may differ from the central
  // one. With the header at 0, a 5-byte name and no extra field, the data starts at 35.
  const size_t start = at + kLocalHeaderSize + name_length + *zip.u16(at + 28);
  if (start > directory.offset || zip.view(at + kLocalHeaderSize, name_length) != entry.name)
    return unreadable("an entry's local header does not match the central directory");
  // The subtraction cannot wrap, because start was found to be no greater than directory.offset
  // just above.
  if (entry.compressed > directory.offset - start) return unreadable("an entry's data is cut short");
  return zip.view(start, entry.compressed);
}

struct InflateEnd {
  void operator()(z_stream* stream) const { inflateEnd(stream); }
};

// Raw deflate data to exactly `size` bytes.
Result<std::string> inflate_exactly(std::string_view data, uint32_t size) {
  z_stream stream{};
  // Negative window bits select raw deflate: ZIP entries carry no zlib header or checksum.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return unreadable("the decompressor could not start");
  // Made only after a successful start, so that every return below releases zlib's state. The
  // stream itself lives on the stack and is not deleted.
  const std::unique_ptr<z_stream, InflateEnd> owner(&stream);
  std::string out(static_cast<size_t>(size) + 1, '\0');  // one byte more shows an entry that is too long
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  // One call is enough, as the whole input and the whole output buffer are at hand.
  const int status = inflate(&stream, Z_FINISH);
  // Tested before the status, since an overlong entry may also stop without reaching the stream's
  // end. With a declared size of 10 the buffer holds 11 bytes, and a total of 11 gives it away.
  if (stream.total_out > size) return unreadable("an entry is longer than declared");
  if (status != Z_STREAM_END) {
    if (status == Z_DATA_ERROR) return unreadable("an entry's compressed data is damaged");
    return unreadable("an entry's compressed data is cut short");
  }
  if (stream.total_out != size) return unreadable("an entry is shorter than declared");
  out.resize(size);
  return out;
}

}  // namespace

Result<void> extract_zip(std::string_view archive, const fs::path& dir, std::uint64_t max_total_bytes) {
  const Bytes zip(archive);
  auto directory = read_directory(zip, max_total_bytes);
  if (!directory) return fail(directory.error());

  // Every entry is read and checked before the first file is written.
  std::vector<std::string> contents;
  for (const Entry& entry : directory.value().entries) {
    auto data = entry_data(zip, directory.value(), entry);
    if (!data) return fail(data.error());
    std::string content;
    if (entry.method == kStored) {
      content = std::string(data.value());
    } else {
      auto inflated = inflate_exactly(data.value(), entry.size);
      if (!inflated) return fail(inflated.error());
      content = std::move(inflated.value());
    }
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size()));
    if (crc != entry.crc) return unreadable("an entry's checksum does not match its content");
    // Folders add their content too, so that contents[i] belongs to entries[i] in the loop below.
    contents.push_back(std::move(content));
  }

  for (size_t i = 0; i < contents.size(); ++i) {
    const Entry& entry = directory.value().entries[i];
    const fs::path target = dir / entry.path;
    std::error_code ec;
    // A file's parent folders are made here as well, because an archive need not list them; a
    // folder that already exists is no error.
    fs::create_directories(entry.directory ? target : target.parent_path(), ec);
    if (ec) return fail(ec.message());
    if (entry.directory) continue;
    const auto bytes = std::span(reinterpret_cast<const unsigned char*>(contents[i].data()), contents[i].size());
    // Refuses a path that already exists, so a second entry with the same path fails here. Files
    // written before a failure stay in place.
    if (auto written = platform::write_new_file(target, bytes); !written) return fail(written.error());
  }
  return {};
}

}  // namespace tunora::updater
