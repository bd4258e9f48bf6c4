/*
 * Decodes a photo from memory into a plain RGB buffer and hands that buffer to the engine's colour
 * storage. The size limit enforced while reading is what lets the later fill narrow rows and
 * columns to short.
 */
#include "photo.h"

#include <stb_image.h>

#include <climits>

#include "commandline.h"
#include "inputfiles.h"

namespace bpt_tune {

Photo readPhoto(const std::string& path) {
    int l_iWidth = 0, l_iHeight = 0, l_iChannels = 0;
    // Read from the file that was checked, so that a FIFO or a folder never reaches the decoder.
    const std::string l_file = readRegularFile(path, "cannot read photo");
    // The decoder takes the length as an int.
    if (l_file.size() > static_cast<std::size_t>(INT_MAX)) throw FileError("photo " + path + " is too large");
    unsigned char* l_pPixels =
        stbi_load_from_memory(reinterpret_cast<const unsigned char*>(l_file.data()), static_cast<int>(l_file.size()),
                              &l_iWidth, &l_iHeight, &l_iChannels, 3);
    if (l_pPixels == nullptr) throw FileError("cannot read photo " + path + ": " + stbi_failure_reason());
    Photo l_photo;
    l_photo.m_path = path;
    l_photo.m_iRows = l_iHeight;
    l_photo.m_iColumns = l_iWidth;
    // The cast comes first so that the product is not formed in int: 32767 x 32767 x 3 is
    // 3221028867, above INT_MAX.
    l_photo.m_rgb.assign(l_pPixels, l_pPixels + static_cast<std::size_t>(l_iWidth) * l_iHeight * 3);
    stbi_image_free(l_pPixels);
    // Tested after the decoder's buffer is freed, so this throw does not leak it.
    if (l_iWidth > 32767 || l_iHeight > 32767)
        throw FileError("photo " + path + " is larger than 32767 x 32767 pixels");
    return l_photo;
}

void fillStorage(const Photo& photo, S_CImageStorage& storage) {
    storage.assignRgbBytes(static_cast<short>(photo.m_iRows), static_cast<short>(photo.m_iColumns), photo.m_rgb.data());
}

}  // namespace bpt_tune
