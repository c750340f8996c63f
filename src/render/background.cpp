// Background picture: BMP reading with every size checked against the file, conversion
// to RGB, bilinear scaling to the texture size, and the display list that holds it.
#include "render/background.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "io/file_bytes.h"

namespace facetor {

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
// A picture that shows black (other bit depths, compression) may be larger than its
// pixel data; the RGB picture it becomes is formed only within 16 times that data plus
// 64 MB, the most memory any file may cost.
constexpr uint64_t kBlackAllowance = uint64_t{64} << 20;

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t rgbStride(int64_t width) {
    return (3 * static_cast<uint64_t>(width) + 3) & ~uint64_t{3};
}

}  // namespace

bool parseBmpFile(std::span<const uint8_t> bytes, BmpFile& out) {
    if (bytes.size() < kFileHeaderSize || bytes[0] != 'B' || bytes[1] != 'M') {
        return false;
    }
    uint32_t offBits = le32(bytes.data() + 10);
    // The info block is everything between the file header and the pixel data; it must
    // hold at least the fields read here.
    if (offBits < kFileHeaderSize + kInfoHeaderSize || offBits > bytes.size()) {
        return false;
    }
    const uint8_t* info = bytes.data() + kFileHeaderSize;
    BmpInfo fields;
    fields.biWidth = static_cast<int32_t>(le32(info + 4));
    fields.biHeight = static_cast<int32_t>(le32(info + 8));
    fields.biBitCount = le16(info + 14);
    fields.biCompression = le32(info + 16);
    fields.biSizeImage = le32(info + 20);
    if (fields.biWidth < 0) {
        return false;
    }
    uint64_t dataSize = fields.biSizeImage;
    if (dataSize == 0) {
        uint64_t rowBits =
            static_cast<uint64_t>(fields.biBitCount) * static_cast<uint64_t>(fields.biWidth);
        uint64_t rowBytes = ((rowBits + 31) / 32) * 4;
        uint64_t rows = static_cast<uint64_t>(std::llabs(static_cast<int64_t>(fields.biHeight)));
        size_t remaining = bytes.size() - offBits;
        if (rows != 0 && rowBytes > remaining / rows) {
            return false;
        }
        dataSize = rowBytes * rows;
    }
    if (dataSize > bytes.size() - offBits) {
        return false;
    }
    out.infoBlock.assign(info, bytes.data() + offBits);
    out.info = fields;
    out.pixels.assign(bytes.data() + offBits, bytes.data() + offBits + dataSize);
    return true;
}

bool readBmpFile(const char* path, BmpFile& out) {
    // Only a regular file, read at the size it has: a device or a pipe could go on
    // giving bytes for ever.
    const auto bytes = readFileBytes(path);
    if (!bytes) {
        return false;
    }
    return parseBmpFile({reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()}, out);
}

bool bmpToRgb(const BmpFile& bmp, RgbPicture& out) {
    const BmpInfo& info = bmp.info;
    if (info.biWidth <= 0 || info.biHeight <= 0) {
        return false;  // top-down rows, or nothing to show
    }
    const uint64_t width = static_cast<uint64_t>(info.biWidth);
    const uint64_t height = static_cast<uint64_t>(info.biHeight);
    const uint64_t stride = rgbStride(info.biWidth);
    const bool truecolor = info.biCompression == 0 && info.biBitCount == 24;
    const uint64_t available = bmp.pixels.size();
    if (stride > static_cast<uint64_t>(INT32_MAX)) {
        return false;  // the picture's stride is an int32
    }
    if (truecolor) {
        if (stride > available / height) {
            return false;  // pixel data shorter than the rows need
        }
    } else if (stride > (16 * available + kBlackAllowance) / height) {
        return false;
    }
    RgbPicture pic;
    pic.width = info.biWidth;
    pic.height = info.biHeight;
    pic.stride = static_cast<int32_t>(stride);
    try {
        pic.rgb.assign(stride * height, 0);
    } catch (const std::bad_alloc&) {
        return false;  // the picture cannot be formed; nothing changes
    }
    if (truecolor) {
        const uint8_t* src = bmp.pixels.data();
        uint8_t* dst = pic.rgb.data();
        for (uint64_t row = 0; row < height; ++row) {
            const uint8_t* s = src + row * stride;
            uint8_t* d = dst + row * stride;
            for (uint64_t x = 0; x < width; ++x) {
                d[3 * x] = s[3 * x + 2];
                d[3 * x + 1] = s[3 * x + 1];
                d[3 * x + 2] = s[3 * x];
            }
        }
    }
    out = std::move(pic);
    return true;
}

int32_t textureSizeFor(int32_t imageSize) {
    if (imageSize <= 96) {
        return 64;
    }
    if (imageSize <= 192) {
        return 128;
    }
    if (imageSize <= 384) {
        return 256;
    }
    return 512;
}

RgbPicture scalePicture(const RgbPicture& picture, int32_t width, int32_t height) {
    RgbPicture out;
    out.width = width;
    out.height = height;
    out.stride = static_cast<int32_t>(rgbStride(width));
    out.rgb.assign(static_cast<size_t>(out.stride) * static_cast<size_t>(height), 0);
    if (picture.width <= 0 || picture.height <= 0) {
        return out;
    }
    // Texel centres map onto the picture's pixel centres; samples outside are clamped.
    const double sx = static_cast<double>(picture.width) / width;
    const double sy = static_cast<double>(picture.height) / height;
    for (int32_t ty = 0; ty < height; ++ty) {
        double fy = std::clamp((ty + 0.5) * sy - 0.5, 0.0, picture.height - 1.0);
        int32_t y0 = static_cast<int32_t>(fy);
        int32_t y1 = std::min(y0 + 1, picture.height - 1);
        double wy = fy - y0;
        const uint8_t* r0 = picture.rgb.data() + static_cast<size_t>(y0) * picture.stride;
        const uint8_t* r1 = picture.rgb.data() + static_cast<size_t>(y1) * picture.stride;
        uint8_t* d = out.rgb.data() + static_cast<size_t>(ty) * out.stride;
        for (int32_t tx = 0; tx < width; ++tx) {
            double fx = std::clamp((tx + 0.5) * sx - 0.5, 0.0, picture.width - 1.0);
            const auto x0 = static_cast<size_t>(fx);
            const size_t x1 = std::min(x0 + 1, static_cast<size_t>(picture.width) - 1);
            double wx = fx - static_cast<double>(x0);
            for (int c = 0; c < 3; ++c) {
                double top = r0[3 * x0 + c] * (1 - wx) + r0[3 * x1 + c] * wx;
                double bottom = r1[3 * x0 + c] * (1 - wx) + r1[3 * x1 + c] * wx;
                double value = top * (1 - wy) + bottom * wy;
                d[3 * static_cast<size_t>(tx) + c] = static_cast<uint8_t>(std::lround(value));
            }
        }
    }
    return out;
}

bool loadBackgroundImage(const char* path, BackgroundPicture& picture) {
    BmpFile bmp;
    if (!readBmpFile(path, bmp)) {
        return false;
    }
    RgbPicture rgb;
    if (!bmpToRgb(bmp, rgb)) {
        return false;
    }
    int32_t tw = textureSizeFor(rgb.width);
    int32_t th = textureSizeFor(rgb.height);
    RgbPicture texture = scalePicture(rgb, tw, th);
    if (picture.backgroundList == 0) {
        picture.backgroundList = glGenLists(1);
        if (picture.backgroundList == 0) {
            return false;
        }
    }
    glNewList(picture.backgroundList, GL_COMPILE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    // Pixel-store state is not compiled into a list: it applies now, while the image
    // below is copied into the list.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, tw, th, 0, GL_RGB, GL_UNSIGNED_BYTE, texture.rgb.data());
    glEndList();
    picture.loaded = true;
    picture.textureWidth = tw;
    picture.textureHeight = th;
    return true;
}

void drawBackground(const BackgroundPicture& picture, const ViewArea& area) {
    if (!picture.loaded) {
        // Nothing to show, but the pass still finds the state it always leaves.
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glDisable(GL_TEXTURE_2D);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        return;
    }
    const double w = area.width;
    const double h = area.height;
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, w, 0.0, h, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_TEXTURE_2D);
    glCallList(picture.backgroundList);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2d(0.0, 0.0);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2d(w, 0.0);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2d(w, h);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2d(0.0, h);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

}  // namespace facetor
