/*
 * Writes small Ptex files from float texels and, when asked, spoils one section of such a file.
 * Each face's values are converted to the file's data type and passed to a PtexWriter in index
 * order. The damage step works on the finished file instead: it reads the bytes back, finds the
 * section with the layout splitter and rewrites the file at its old length.
 */
#include "ptex_test_files.h"

#include "writer_layout.h"

namespace vez::test {

TestFace constantFace(Ptex::Res res, std::vector<float> pixel, bool subface) {
    TestFace f;
    f.res = res;
    f.values = std::move(pixel);
    f.constant = true;
    f.subface = subface;
    return f;
}

std::string writeTestPtex(const std::string& path, Ptex::MeshType mt, Ptex::DataType dt,
                          int channels, int alpha, const std::vector<TestFace>& faces,
                          bool mipmaps) {
    Ptex::String error;
    PtexWriter* w =
        PtexWriter::open(path.c_str(), mt, dt, channels, alpha, int(faces.size()), error, mipmaps);
    if (!w) return error;
    const int psize = Ptex::DataSize(dt) * channels;
    for (size_t i = 0; i < faces.size(); ++i) {
        const TestFace& f = faces[i];
        int adjfaces[4] = {-1, -1, -1, -1}, adjedges[4] = {0, 0, 0, 0};
        const Ptex::FaceInfo info(f.res, adjfaces, adjedges, f.subface);
        // A 4x4 face of 3 channels has 48 values and gives 16 pixels; a constant face gives 1.
        const size_t pixels = f.values.size() / size_t(channels);
        std::vector<uint8_t> data(pixels * size_t(psize));
        for (size_t p = 0; p < pixels; ++p)
            Ptex::ConvertFromFloat(data.data() + p * size_t(psize), &f.values[p * size_t(channels)],
                                   dt, channels);
        if (f.constant)
            w->writeConstantFace(int(i), info, data.data());
        else
            w->writeFace(int(i), info, data.data());
    }
    const bool ok = w->close(error);
    w->release();
    return ok ? std::string() : error;
}

bool damageSection(const std::string& path, const std::string& section) {
    std::vector<uint8_t> bytes = readFileBytes(path);
    std::vector<PtexSection> sections;
    std::string error;
    if (!splitPtexFile(bytes, sections, error)) return false;
    for (const PtexSection& s : sections) {
        // The second form accepts a bracketed suffix: "level 0 block 5" also matches "level 0
        // block 5 (...", but not "level 0 block 50".
        if ((s.name != section && s.name.rfind(section + " (", 0) != 0) || s.size < 4) continue;
        // A zlib header that names an unknown method: no inflate gets past it.
        for (size_t i = 0; i < s.size; ++i) bytes[s.offset + i] = uint8_t(0xff - (i & 0x0f));
        return writeFileBytes(path, bytes);
    }
    return false;
}

}  // namespace vez::test
