/*
 * Flattens a texture into labelled records, copies a texture through PtexWriter, and finds the
 * first difference between two record lists. The records come in a fixed order: general info, then
 * each face's info and its data at several resolutions, then metadata. compareDumps pairs records
 * by index, so that order and the labels are part of what is compared.
 */
#include "writer_dump.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace vez::test {

namespace {

using namespace Ptex;

// Gives the array's raw bytes, so floats compare bit for bit. A null or empty array becomes a
// visible marker instead of an empty string.
template <class T>
std::string bytesOf(const T* data, int count) {
    if (!data || count <= 0) return "(none)";
    return std::string(reinterpret_cast<const char*>(data), size_t(count) * sizeof(T));
}

template <class T>
std::string arrayValue(PtexMetaData* meta, int index) {
    const T* data = nullptr;
    int count = 0;
    meta->getValue(index, data, count);
    return bytesOf(data, count);
}

// Lists full first, then the sizes halved on both sides, with each log clamped at 0 and repeats
// dropped. For full 3,1 the loop adds 2,0, then 1,0, then 0,0. On quads 2,1 and 3,0 and 0,1
// follow, while the last two calls give 3,0 and 1,0 again and add nothing.
std::vector<Res> requestedResolutions(Res full, bool quad) {
    std::vector<Res> out{full};
    auto add = [&](int u, int v) {
        Res r(int8_t(std::max(u, 0)), int8_t(std::max(v, 0)));
        if (std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
    };
    for (int k = 1; full.ulog2 - k >= 0 || full.vlog2 - k >= 0; k++) {
        add(full.ulog2 - k, full.vlog2 - k);
    }
    if (quad) {
        add(full.ulog2 - 1, full.vlog2);
        add(full.ulog2, full.vlog2 - 1);
        add(0, full.vlog2);
        add(full.ulog2, 0);
        add(full.ulog2 - 2, full.vlog2 - 1);
    }
    return out;
}

// Takes over the caller's reference: meta is released at the end and must not be used afterwards.
void dumpMeta(PtexMetaData* meta, std::vector<DumpRecord>& out) {
    if (!meta) {
        out.push_back({"meta", "(none)"});
        return;
    }
    out.push_back({"meta keys", std::to_string(meta->numKeys())});
    for (int i = 0; i < meta->numKeys(); i++) {
        const char* key = nullptr;
        MetaDataType type = mdt_string;
        meta->getKey(i, key, type);
        // The index is part of the label, so the same keys in another order count as a difference.
        std::string label = "meta " + std::to_string(i) + " " + (key ? key : "(null)");
        // The type number leads the value, so equal bytes stored under two types still differ.
        std::string value = std::to_string(int(type)) + ":";
        switch (type) {
            case mdt_string: {
                const char* str = nullptr;
                meta->getValue(i, str);
                value += str ? str : "(null)";
                break;
            }
            case mdt_int8:
                value += arrayValue<int8_t>(meta, i);
                break;
            case mdt_int16:
                value += arrayValue<int16_t>(meta, i);
                break;
            case mdt_int32:
                value += arrayValue<int32_t>(meta, i);
                break;
            case mdt_float:
                value += arrayValue<float>(meta, i);
                break;
            case mdt_double:
                value += arrayValue<double>(meta, i);
                break;
        }
        out.push_back({label, value});
    }
    meta->release();
}

}  // namespace

std::vector<DumpRecord> dumpTexture(PtexTexture* tex) {
    std::vector<DumpRecord> out;
    std::ostringstream info;
    info << tex->meshType() << " " << tex->dataType() << " " << tex->numChannels() << " "
         << tex->alphaChannel() << " " << tex->numFaces() << " " << tex->uBorderMode() << " "
         << tex->vBorderMode() << " " << tex->edgeFilterMode() << " " << tex->hasMipMaps() << " "
         << tex->hasEdits();
    out.push_back({"info", info.str()});
    const int pixelsize = DataSize(tex->dataType()) * tex->numChannels();
    const bool quad = tex->meshType() == mt_quad;
    std::vector<char> buf;
    for (int f = 0; f < tex->numFaces(); f++) {
        const FaceInfo& fi = tex->getFaceInfo(f);
        out.push_back({"faceinfo " + std::to_string(f),
                       std::string(reinterpret_cast<const char*>(&fi), sizeof(FaceInfo))});
        for (Res r : requestedResolutions(fi.res, quad)) {
            // Refilled with zeros for each resolution, so that nothing from the previous read can
            // remain in the record.
            buf.assign(size_t(r.size()) * size_t(pixelsize), '\0');
            tex->getData(f, buf.data(), 0, r);
            out.push_back({"data " + std::to_string(f) + " res " + std::to_string(r.ulog2) + "," +
                               std::to_string(r.vlog2),
                           std::string(buf.begin(), buf.end())});
        }
    }
    dumpMeta(tex->getMetaData(), out);
    return out;
}

// Writes `src` again: face infos, full-resolution data or constant values, metadata in index
// order, border and edge modes, with mipmaps when the source has them.
bool rewriteTexture(PtexTexture* src, const std::string& path, std::string& error) {
    PtexWriter* w =
        PtexWriter::open(path.c_str(), src->meshType(), src->dataType(), src->numChannels(),
                         src->alphaChannel(), src->numFaces(), error, src->hasMipMaps());
    if (!w) return false;
    w->setBorderModes(src->uBorderMode(), src->vBorderMode());
    w->setEdgeFilterMode(src->edgeFilterMode());
    const int pixelsize = DataSize(src->dataType()) * src->numChannels();
    std::vector<char> buf;
    bool ok = true;
    for (int f = 0; ok && f < src->numFaces(); f++) {
        const FaceInfo& info = src->getFaceInfo(f);
        if (info.isConstant()) {
            buf.resize(size_t(pixelsize));
            // A constant face has one value at every resolution, so the 1x1 read yields the single
            // pixel that writeConstantFace takes.
            src->getData(f, buf.data(), 0, Res(0, 0));
            ok = w->writeConstantFace(f, info, buf.data());
        } else {
            buf.resize(size_t(info.res.size()) * size_t(pixelsize));
            src->getData(f, buf.data(), 0);
            ok = w->writeFace(f, info, buf.data());
        }
    }
    if (PtexMetaData* meta = src->getMetaData()) {
        w->writeMeta(meta);
        meta->release();
    }
    // close comes first in the expression so that it runs even after a face has failed; with ok on
    // the left, && would skip it.
    ok = w->close(error) && ok;
    w->release();
    return ok;
}

// Stops at the first mismatch. Differing labels end the comparison at once, as the values of
// unlike records say nothing about each other.
std::string compareDumps(const std::vector<DumpRecord>& expected,
                         const std::vector<DumpRecord>& actual) {
    for (size_t i = 0; i < expected.size() && i < actual.size(); i++) {
        const DumpRecord &e = expected[i], &a = actual[i];
        if (e.label != a.label)
            return "record " + std::to_string(i) + ": " + e.label + " vs " + a.label;
        if (e.value == a.value) continue;
        // Finds the first unequal byte: "ab1" against "ab2" gives 2 and reports 49 vs 50. When one
        // value is the start of the other, at ends at the shorter length and only the sizes are
        // shown.
        size_t at = 0;
        while (at < e.value.size() && at < a.value.size() && e.value[at] == a.value[at]) at++;
        std::ostringstream out;
        out << e.label << ": differs at byte " << at << " of " << e.value.size() << " (size "
            << a.value.size() << ")";
        if (at < e.value.size() && at < a.value.size()) {
            // Going through uint8_t prints bytes above 127 as 128 to 255, not as negative numbers.
            out << ", " << int(uint8_t(e.value[at])) << " vs " << int(uint8_t(a.value[at]));
        }
        return out.str();
    }
    // Reached when all the paired records are equal, so one list is the start of the other.
    if (expected.size() != actual.size()) {
        return "record count " + std::to_string(expected.size()) + " vs " +
               std::to_string(actual.size());
    }
    return std::string();
}

}  // namespace vez::test
