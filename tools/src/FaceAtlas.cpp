/*
 * Renders the faces of a texture to PNG, either many faces as a grid of framed tiles or one face
 * at a chosen level. Both writers check their arguments first, then give writePngRows a callback
 * that supplies one pixel row at a time. The callback keeps a band of rows and redraws it through
 * drawFace when the requested row falls outside it, so memory use follows the band and not the
 * whole picture. Rows must therefore be requested from top to bottom. Faces that could not be read
 * normally are collected in the DrawReport, while argument and PNG problems come back as false
 * with an error text.
 */
#include "tools/FaceAtlas.h"

#include <algorithm>
#include <cmath>

#include "tools/BitmapFont.h"
#include "tools/FaceDrawing.h"
#include "tools/Image.h"

namespace vez::tools {

namespace {

const uint8_t kFrame[3] = {92, 92, 98};
const uint8_t kSubfaceFrame[3] = {240, 170, 40};
const uint8_t kDamagedFrame[3] = {235, 45, 45};
const uint8_t kLabelBox[3] = {0, 0, 0};
const uint8_t kLabelText[3] = {255, 255, 255};

// Does not clip: the rectangle must lie inside the buffer that rgb and stride describe.
void fillRect(uint8_t* rgb, size_t stride, int x, int y, int w, int h, const uint8_t colour[3]) {
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) putPixel(rgb + j * stride + i * 3, colour);
}

// The smallest level of the face whose sides are still at least `tile` texels (or the face's
// own res when it is smaller): halvings of both sides, as the file stores its levels.
Ptex::Res atlasRes(const Ptex::FaceInfo& fi, int tile) {
    if (fi.isConstant()) return Ptex::Res(0, 0);  // one texel, drawn flat
    // Rounds the tile up to a power of two, 2^t, so that the chosen level is not smaller than the
    // tile.
    int t = 0;
    while ((1 << t) < tile) ++t;
    // The shorter side decides how often both are halved, which keeps the aspect ratio. A 1024x256
    // face with tile 100 has t = 7 and k = 8 - 7 = 1, giving 512x128; a face already below the
    // tile size gets k = 0.
    const int k = std::max(0, std::min(fi.res.ulog2, fi.res.vlog2) - t);
    return Ptex::Res(int8_t(fi.res.ulog2 - k), int8_t(fi.res.vlog2 - k));
}

void note(TextureSource::Read r, int faceid, DrawReport& report) {
    if (r == TextureSource::Read::Damaged) report.damaged.add(faceid);
    if (r == TextureSource::Read::Skipped) report.skipped.add(faceid);
}

// Hands ok back so that the caller can return the result directly; error is left alone on success.
bool pngError(const std::string& png, bool ok, const std::string& problem, std::string& error) {
    if (!ok) error = png + ": " + problem;
    return ok;
}

// The result is false in every case, so a failed check can report and return in one statement.
bool fileError(TextureSource& source, const std::string& problem, std::string& error) {
    error = source.path() + ": " + problem;
    return false;
}

}  // namespace

void FaceList::add(int faceid) {
    // Only the first eight ids are stored, which bounds the list for badly damaged files, while
    // count goes on rising.
    if (first.size() < 8) first.push_back(faceid);
    count++;
}

std::string faceCountText(int faces) {
    return std::to_string(faces) + (faces == 1 ? " face" : " faces") + " (ids 0 to " +
           std::to_string(faces - 1) + ")";
}

std::string FaceList::text() const {
    std::string s;
    for (int f : first) s += (s.empty() ? "" : ", ") + std::to_string(f);
    // The ellipsis appears when more faces were counted than stored, that is from the ninth on.
    return count > int(first.size()) ? s + ", ..." : s;
}

AtlasLayout atlasLayout(int faces, int tile, int columns) {
    AtlasLayout l;
    l.faces = faces;
    // Without a requested column count the grid is made nearly square: 10 faces give 4 columns
    // and, rounded up, 3 rows.
    l.columns = columns > 0 ? std::min(columns, faces) : int(std::ceil(std::sqrt(double(faces))));
    // With no faces the count above is 0, which would make the next line divide by zero.
    l.columns = std::max(l.columns, 1);
    l.rows = (faces + l.columns - 1) / l.columns;
    // The two extra pixels are the frame, one on either side of the tile.
    l.pitch = tile + 2;
    // Multiplied in 64 bits and clamped, so an oversized grid stays a large positive number for
    // the caller's size check instead of wrapping.
    l.width = int(std::min<int64_t>(int64_t(l.columns) * l.pitch, INT32_MAX));
    l.height = int(std::min<int64_t>(int64_t(l.rows) * l.pitch, INT32_MAX));
    return l;
}

bool writeFaceAtlas(TextureSource& source, const AtlasOptions& o, const std::string& png,
                    DrawReport& report, std::string& error) {
    const PtexTexture::Info& t = source.info();
    const int nfaces = t.numFaces;
    // A negative lastFace stands for the last face of the file.
    const int last = o.lastFace < 0 ? nfaces - 1 : o.lastFace;
    if (o.firstFace < 0 || last >= nfaces || o.firstFace > last) {
        return fileError(source,
                         "--faces " + std::to_string(o.firstFace) + "-" + std::to_string(last) +
                             ": the file has " + faceCountText(nfaces),
                         error);
    }
    // Checked before the layout is computed, because the pitch and the band size are built from
    // the tile.
    if (o.tile < 1 || o.tile > kMaxTile) {
        error = "--tile " + std::to_string(o.tile) + ": must be 1 to " + std::to_string(kMaxTile);
        return false;
    }
    const AtlasLayout l = atlasLayout(last - o.firstFace + 1, o.tile, o.columns);
    if (l.width > kMaxImageSide || l.height > kMaxImageSide) {
        return fileError(source,
                         "an atlas of " + std::to_string(l.faces) + " faces at --tile " +
                             std::to_string(o.tile) + " would be " + std::to_string(l.width) + "x" +
                             std::to_string(l.height) + " pixels, more than " +
                             std::to_string(kMaxImageSide) +
                             " on a side: draw fewer faces (--faces A-B) or smaller tiles",
                         error);
    }
    const PixelDisplay display(t.dataType, t.numChannels, t.alphaChannel, o.exposure);
    const bool triangles = t.meshType == Ptex::mt_triangle;
    const size_t stride = size_t(l.width) * 3;
    const int labelScale = o.tile >= 256 ? 3 : o.tile >= 96 ? 2 : 1;
    std::vector<uint8_t> band(stride * size_t(l.pitch));
    std::vector<uint8_t> texels;
    // No atlas row has this number, so the first requested pixel row triggers a draw.
    int bandRow = -1;

    // Draws one whole row of tiles into the band, reading each face just before it is drawn;
    // texels is reused from face to face.
    auto drawBand = [&](int row) {
        fillRect(band.data(), stride, 0, 0, l.width, l.pitch, kBackground);
        for (int c = 0; c < l.columns; ++c) {
            const int64_t f64 = int64_t(o.firstFace) + int64_t(row) * l.columns + c;
            // The last atlas row may be only partly filled; its remaining cells keep the
            // background.
            if (f64 > last) break;
            const int f = int(f64);
            const Ptex::FaceInfo fi = source.faceInfo(f);
            const Ptex::Res res = atlasRes(fi, o.tile);
            const TextureSource::Read r = source.read(f, res, texels);
            note(r, f, report);
            const int x0 = c * l.pitch;
            // A failed read takes precedence over the subface colour, and a skipped face gets the
            // same frame as a damaged one.
            const uint8_t* frame = r != TextureSource::Read::Ok ? kDamagedFrame
                                   : fi.isSubface()             ? kSubfaceFrame
                                                                : kFrame;
            // The whole cell is filled with the frame colour, and the tile drawn over it leaves a
            // one-pixel border. Drawing the tile first would erase it.
            fillRect(band.data(), stride, x0, 0, l.pitch, l.pitch, frame);
            FaceTexels face{texels.data(), res.u(), res.v(), triangles && !fi.isConstant()};
            // The target starts one row down and one pixel in from the cell's corner, inside the
            // frame, but keeps the stride of the full band.
            DrawTarget target{band.data() + stride + size_t(x0 + 1) * 3, stride, o.tile, o.tile,
                              std::max(2, o.tile / 8)};
            if (triangles && fi.isConstant()) {
                // Flat, but still the triangle's half of the tile.
                face = FaceTexels{texels.data(), 1, 1, true};
            }
            drawFace(face, display, target);
            if (o.labels) {
                const std::string id = std::to_string(f);
                const int w = textWidth(id, labelScale) + 2 * labelScale;
                const int h = (kGlyphHeight + 2) * labelScale;
                // An id that does not fit is left out entirely, since neither fillRect nor
                // drawText clips and the box would run into neighbouring tiles.
                if (w <= o.tile && h <= o.tile) {
                    fillRect(target.rgb, stride, 0, 0, w, h, kLabelBox);
                    drawText(target.rgb, stride, labelScale, labelScale, id, labelScale,
                             kLabelText);
                }
            }
        }
    };

    std::string problem;
    const bool ok = writePngRows(
        png, l.width, l.height,
        [&](int y, uint8_t* rgb) {
            // With tile 64 the pitch is 66, so pixel row 70 belongs to atlas row 1 and is copied
            // from band row 4.
            if (y / l.pitch != bandRow) {
                bandRow = y / l.pitch;
                drawBand(bandRow);
            }
            std::copy_n(band.data() + size_t(y % l.pitch) * stride, stride, rgb);
        },
        problem);
    return pngError(png, ok, problem, error);
}

bool writeFacePng(TextureSource& source, int faceid, int level, float exposure,
                  const std::string& png, DrawReport& report, std::string& error) {
    const PtexTexture::Info& t = source.info();
    if (faceid < 0 || faceid >= t.numFaces) {
        return fileError(
            source,
            "--face " + std::to_string(faceid) + ": the file has " + faceCountText(t.numFaces),
            error);
    }
    const Ptex::FaceInfo fi = source.faceInfo(faceid);
    // Both sides are halved together until the shorter one is a single texel: a 256x64 face has
    // levels 0 to 6, the last being 4x1.
    const int levels = std::min(fi.res.ulog2, fi.res.vlog2) + 1;
    if (level < 0 || level >= levels) {
        return fileError(source,
                         "--level " + std::to_string(level) + ": face " + std::to_string(faceid) +
                             " is " + std::to_string(fi.res.u()) + "x" +
                             std::to_string(fi.res.v()) + ", its levels are 0 to " +
                             std::to_string(levels - 1),
                         error);
    }
    const Ptex::Res res(int8_t(fi.res.ulog2 - level), int8_t(fi.res.vlog2 - level));
    const bool triangle = t.meshType == Ptex::mt_triangle;
    // A triangle's slot square shows both texel triangles of a cell only when enlarged.
    const int scale = !triangle ? 1 : res.u() <= 4096 ? 4 : res.u() <= 16384 ? 2 : 1;
    const int64_t width = int64_t(res.u()) * scale, height = int64_t(res.v()) * scale;
    if (width > kMaxImageSide || height > kMaxImageSide) {
        return fileError(source,
                         "face " + std::to_string(faceid) + " at level " + std::to_string(level) +
                             " would be " + std::to_string(width) + "x" + std::to_string(height) +
                             " pixels, more than " + std::to_string(kMaxImageSide) +
                             " on a side: choose a higher --level",
                         error);
    }
    // A constant face is read as one texel; any res of it is the same colour.
    const Ptex::Res readRes = fi.isConstant() ? Ptex::Res(0, 0) : res;
    const PixelDisplay display(t.dataType, t.numChannels, t.alphaChannel, exposure);
    std::vector<uint8_t> texels;
    note(source.read(faceid, readRes, texels), faceid, report);
    // For a constant face the single texel is stretched by drawFace over the full picture, whose
    // size still comes from res.
    const FaceTexels face = fi.isConstant() ? FaceTexels{texels.data(), 1, 1, triangle}
                                            : FaceTexels{texels.data(), res.u(), res.v(), triangle};

    // Drawn a band of rows at a time, so that the picture is never held whole.
    const int bandHeight = int(std::min<int64_t>(height, 64));
    const size_t stride = size_t(width) * 3;
    std::vector<uint8_t> band(stride * size_t(bandHeight));
    int bandStart = -1;
    std::string problem;
    const bool ok = writePngRows(
        png, int(width), int(height),
        [&](int y, uint8_t* rgb) {
            // A new band starts at the requested row. The last one may reach past the picture,
            // where drawFace stops at the target height.
            if (bandStart < 0 || y >= bandStart + bandHeight) {
                bandStart = y;
                DrawTarget target{band.data(), stride, int(width), int(height), 8, y, bandHeight};
                drawFace(face, display, target);
            }
            std::copy_n(band.data() + size_t(y - bandStart) * stride, stride, rgb);
        },
        problem);
    return pngError(png, ok, problem, error);
}

}  // namespace vez::tools
