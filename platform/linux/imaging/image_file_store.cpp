// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/imaging/image_file_store.h"

#include <glib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/linux/files/atomic_file.h"

namespace kestrum::linux {
namespace {

// Saves rendered images as binary files in one directory and loads them again. keep encodes an
// image and writes it to the path pathFor gives; find reads that path and decodes it. The path
// hashes the key together with the newest change time of the font folders, so a newer time leads
// to other file names and earlier files are no longer found. encode and decode must agree field by
// field, and the leading magic bytes tell whether a file has this layout.
constexpr char kMagic[8] = {'K', 'S', 'T', 'I', 'M', 'G', '1', '\n'};
// Nothing drawn here is larger; a bigger size in a file means the file is damaged.
constexpr int kMaxSide = 1024;

// The latest modification time seen so far, compared by seconds and then by nanoseconds. It stays
// at zero when no folder could be looked at.
struct Newest {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    void consider(const struct stat& info) {
        if (info.st_mtim.tv_sec > seconds ||
            (info.st_mtim.tv_sec == seconds && info.st_mtim.tv_nsec > nanoseconds)) {
            seconds = info.st_mtim.tv_sec;
            nanoseconds = info.st_mtim.tv_nsec;
        }
    }
};

// A folder of fonts changes its time when a font or a subfolder comes or goes, so the
// folders alone tell of every installed or removed font.
void considerFolders(const std::filesystem::path& root, Newest& newest, int depth = 0) {
    struct stat info;
    // The root counts as depth 0, so folders down to six levels below it are looked at. A missing
    // root is passed over without an error.
    if (depth > 6 || ::stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
    newest.consider(info);
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty range instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        // Linked subfolders are not followed, so a link back to a parent cannot send the walk
        // round in circles.
        if (entry.is_directory(error) && !entry.is_symlink(error))
            considerFolders(entry.path(), newest, depth + 1);
    }
}

// Configuration files are edited in place, so each one counts, not only its folder.
void considerFiles(const std::filesystem::path& folder, Newest& newest) {
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0) return;
    newest.consider(info);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        // stat follows links, so a linked configuration file counts with the time of the file it
        // points to.
        if (::stat(entry.path().c_str(), &info) == 0) newest.consider(info);
    }
}

void put(std::string& out, const void* data, std::size_t size) {
    out.append(static_cast<const char*>(data), size);
}

// Writes the value's bytes in the machine's own order and width. Callers cast to fixed-width types
// so that the sizes match what decode reads.
template <typename T>
void putValue(std::string& out, T value) {
    put(out, &value, sizeof value);
}

// A cursor over bytes it does not own, which must stay alive while it reads. Each get checks the
// remaining length first, and on failure leaves both the output and the position untouched.
class Reader {
  public:
    Reader(const char* data, std::size_t size) : data_(data), left_(size) {}
    template <typename T>
    bool get(T& value) {
        if (left_ < sizeof value) return false;
        // Copied rather than read through a cast pointer, because the one-byte template flag
        // leaves later fields unaligned.
        std::memcpy(&value, data_, sizeof value);
        data_ += sizeof value;
        left_ -= sizeof value;
        return true;
    }
    bool get(void* out, std::size_t size) {
        if (left_ < size) return false;
        std::memcpy(out, data_, size);
        data_ += size;
        left_ -= size;
        return true;
    }
    bool atEnd() const { return left_ == 0; }

  private:
    const char* data_;
    std::size_t left_;
};

// Accepts only a file that matches the layout from the first byte to the last; anything else gives
// no image, which find passes on as a missing picture.
std::optional<Image> decode(const char* data, std::size_t size) {
    Reader in(data, size);
    char magic[sizeof kMagic];
    if (!in.get(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0)
        return std::nullopt;
    Image image;
    std::uint8_t isTemplate = 0;
    std::uint32_t nameLength = 0, count = 0;
    // The name length is bounded before the resize, so a damaged value cannot ask for a huge
    // allocation.
    if (!in.get(image.size.width) || !in.get(image.size.height) || !in.get(isTemplate) ||
        !in.get(nameLength) || nameLength > 256)
        return std::nullopt;
    image.isTemplate = isTemplate != 0;
    image.themeName.resize(nameLength);
    if (!in.get(image.themeName.data(), nameLength) || !in.get(count) || count == 0 || count > 4)
        return std::nullopt;
    for (std::uint32_t i = 0; i < count; ++i) {
        Bitmap bitmap;
        std::int32_t scale = 0, width = 0, height = 0;
        if (!in.get(scale) || !in.get(width) || !in.get(height)) return std::nullopt;
        // Checked before the pixels are allocated: with sides of at most 1024, one bitmap takes no
        // more than 4 MiB.
        if (scale < 1 || scale > 4 || width < 1 || height < 1 || width > kMaxSide ||
            height > kMaxSide)
            return std::nullopt;
        bitmap.scale = scale;
        bitmap.width = width;
        bitmap.height = height;
        bitmap.pixels.resize(static_cast<std::size_t>(width) * height);
        if (!in.get(bitmap.pixels.data(), bitmap.pixels.size() * sizeof(std::uint32_t)))
            return std::nullopt;
        image.representations.push_back(std::move(bitmap));
    }
    // Leftover bytes mean that the counts and the contents disagree.
    if (!in.atEnd()) return std::nullopt;
    return image;
}

// Writes the magic, size, template flag, theme name with its length, bitmap count, and then each
// bitmap's scale, width, height and pixels. With an empty name the header takes 33 bytes, and a 12
// x 12 bitmap adds 12 + 576.
std::string encode(const Image& image) {
    std::string out;
    put(out, kMagic, sizeof kMagic);
    putValue(out, image.size.width);
    putValue(out, image.size.height);
    putValue(out, static_cast<std::uint8_t>(image.isTemplate ? 1 : 0));
    putValue(out, static_cast<std::uint32_t>(image.themeName.size()));
    put(out, image.themeName.data(), image.themeName.size());
    putValue(out, static_cast<std::uint32_t>(image.representations.size()));
    for (const auto& bitmap : image.representations) {
        putValue(out, static_cast<std::int32_t>(bitmap.scale));
        putValue(out, static_cast<std::int32_t>(bitmap.width));
        putValue(out, static_cast<std::int32_t>(bitmap.height));
        put(out, bitmap.pixels.data(), bitmap.pixels.size() * sizeof(std::uint32_t));
    }
    return out;
}

}  // namespace

// The folders need not exist and may repeat, since only the newest time among them matters.
ImageFileStore::FontPlaces ImageFileStore::FontPlaces::standard() {
    FontPlaces places;
    for (const char* const* dir = g_get_system_data_dirs(); *dir; ++dir)
        places.fonts.push_back(std::filesystem::path(*dir) / "fonts");
    places.fonts.push_back(std::filesystem::path(g_get_user_data_dir()) / "fonts");
    places.fonts.push_back(std::filesystem::path(g_get_home_dir()) / ".fonts");
    places.fonts.emplace_back("/usr/local/share/fonts");
    auto user = std::filesystem::path(g_get_user_config_dir()) / "fontconfig";
    places.configuration = {"/etc/fonts", "/etc/fonts/conf.d", user, user / "conf.d"};
    return places;
}

ImageFileStore::ImageFileStore(std::string directory, FontPlaces places)
    : directory_(std::move(directory)), places_(std::move(places)) {}

// Walks the folders on the first call and keeps the answer, so all paths of one store agree even
// if fonts change while it lives.
const std::string& ImageFileStore::fontSetup() {
    if (fontSetup_) return *fontSetup_;
    Newest newest;
    for (const auto& folder : places_.fonts) considerFolders(folder, newest);
    for (const auto& folder : places_.configuration) considerFiles(folder, newest);
    // A label, not a decimal number: 20 seconds and 5 nanoseconds give "20.5". The dot keeps the
    // two parts apart.
    fontSetup_ = std::to_string(newest.seconds) + "." + std::to_string(newest.nanoseconds);
    return *fontSetup_;
}

// Hashing turns any key, whatever its length or characters, into a valid file name. The first 32
// hex digits keep 128 bits of the SHA-256 digest.
std::string ImageFileStore::pathFor(const std::string& key) {
    std::string named = key + '\n' + fontSetup();
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, named.c_str(),
                                                  static_cast<gssize>(named.size()));
    std::string path = directory_ + "/" + std::string(digest, 32) + ".image";
    g_free(digest);
    return path;
}

std::optional<Image> ImageFileStore::find(const std::string& key) {
    gchar* data = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(pathFor(key).c_str(), &data, &size, nullptr)) return std::nullopt;
    // decode copies everything it needs, so the file's buffer can be freed right after.
    auto image = decode(data, size);
    g_free(data);
    return image;
}

void ImageFileStore::keep(const std::string& key, const Image& image) {
    // decode refuses a count of zero, so such a file could never be read back.
    if (image.representations.empty()) return;
    // A reader never sees half a picture; a store that cannot write only costs the next
    // start its drawing.
    writeFileAtomically(pathFor(key), encode(image));
}

}  // namespace kestrum::linux
