// Packaging step: writes a copy of an executable whose installer-kind marker names the installer
// that distributes it.
//   set_installer_kind <executable> <copy> <NSS|MSI|DEB|RPM|APP>
// The copy keeps the executable's permission bits; an existing copy is replaced.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "lib/updater/installer_kind.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: set_installer_kind <executable> <copy> <NSS|MSI|DEB|RPM|APP>\n";
    return 2;
  }
  const std::string kind = argv[3];
  if (!tunora::updater::installer_kind_name(kind)) {
    std::cerr << "set_installer_kind: unknown installer kind \"" << kind << "\"\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "set_installer_kind: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (auto patched = tunora::updater::patch_installer_kind(image, kind); !patched) {
    std::cerr << "set_installer_kind: " << argv[1] << ": " << patched.error() << "\n";
    return 1;
  }
  std::filesystem::remove(argv[2]);
  std::ofstream out(argv[2], std::ios::binary);
  out.write(image.data(), static_cast<std::streamsize>(image.size()));
  out.close();
  if (!out) {
    std::cerr << "set_installer_kind: cannot write " << argv[2] << "\n";
    return 1;
  }
  std::error_code ec;
  std::filesystem::permissions(argv[2], std::filesystem::status(argv[1]).permissions(), ec);
  return ec ? 1 : 0;
}
