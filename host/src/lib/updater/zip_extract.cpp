// ZIP extraction of the update package (libzip), the one part of the install plan that needs
// the archive library. See extract_zip in install.h.
#include <zip.h>

#include <algorithm>
#include <memory>
#include <system_error>
#include <vector>

#include "lib/updater/install.h"
#include "lib/updater/zip_entry_path.h"
#include "platform/platform.h"

namespace tunora::updater {
namespace fs = std::filesystem;
namespace {

// Discarding closes the archive without writing anything back, which suits one opened read-only.
struct ZipDiscard {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileClose {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipDiscard>;
using ZipFile = std::unique_ptr<zip_file_t, ZipFileClose>;

// The text is copied before zip_error_fini, because the string belongs to the error object. The
// error is finished afterwards, so call this once per error.
std::string zip_error_text(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  zip_error_fini(error);
  return text;
}

}  // namespace

// Works in two passes: every name and declared size is checked before the first file is written,
// so a bad entry at the end of the archive leaves the folder untouched. A failure in the second
// pass leaves the files already written in place.
Result<void> extract_zip(std::string_view archive, const fs::path& dir, std::uint64_t max_total_bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 keeps ownership of the bytes with the caller: libzip reads straight from `archive`,
  // which must stay alive until `zip` is gone.
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  if (!source) return fail("the update archive could not be read: " + zip_error_text(&error));
  ZipArchive zip(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (!zip) {
    // A successful open takes over the source; after a failed one it is still ours to free.
    zip_source_free(source);
    return fail("the update archive could not be read: " + zip_error_text(&error));
  }
  zip_error_fini(&error);

  struct Entry {
    zip_uint64_t index;
    fs::path path;
    bool directory;
    zip_uint64_t size;
  };
  std::vector<Entry> entries;
  std::uint64_t total = 0;
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    // libzip marks in `valid` which fields it filled in; name and size are both needed below.
    if (zip_stat_index(zip.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
        !(st.valid & ZIP_STAT_SIZE))
      return fail(std::string("the update archive could not be read: ") + zip_strerror(zip.get()));
    const std::string name = st.name;
    auto path = zip_entry_path(name);
    if (!path) return fail(path.error());
    total += st.size;
    if (total > max_total_bytes) return fail("the update archive unpacks to more than its size limit");
    // Read from the name, since the path has already lost its trailing slash. zip_entry_path
    // refuses empty names, so back() is valid.
    const bool directory = name.back() == '/' || name.back() == '\\';
    entries.push_back({static_cast<zip_uint64_t>(i), std::move(path.value()), directory, st.size});
  }

  for (const Entry& e : entries) {
    const fs::path target = dir / e.path;
    std::error_code ec;
    // An archive may list "a/b.txt" without an entry for "a/", so the parent is created for each
    // file; a folder that already exists is no error.
    fs::create_directories(e.directory ? target : target.parent_path(), ec);
    if (ec) return fail(ec.message());
    if (e.directory) continue;
    ZipFile file(zip_fopen_index(zip.get(), e.index, 0));
    if (!file) return fail(std::string("the update archive could not be read: ") + zip_strerror(zip.get()));
    std::vector<unsigned char> content(e.size);
    zip_uint64_t done = 0;
    // zip_fread may return less than was asked for, so reading goes on until the declared size is
    // reached. An empty entry skips the loop and is written as an empty file.
    while (done < e.size) {
      const zip_int64_t n = zip_fread(file.get(), content.data() + done, e.size - done);
      if (n < 0) return fail(std::string("the update archive could not be read: ") + zip_file_strerror(file.get()));
      if (n == 0) break;
      done += static_cast<zip_uint64_t>(n);
    }
    // With 100 bytes declared and 60 delivered, the entry fails here, before its file is created.
    if (done != e.size) return fail("the update archive could not be read: an entry is shorter than declared");
    if (auto written = platform::write_new_file(target, content); !written) return fail(written.error());
  }
  return {};
}

}  // namespace tunora::updater
