/*
 * Stores a mesh in an existing Ptex file as metadata. attachMesh opens the texture to test the fit
 * and copy its header values, releases it, then opens the same path for editing with those values.
 * result.fileProblem separates trouble with the file from a mesh that does not fit.
 */
#include "tools/MeshAttach.h"

#include "tools/MeshMetadata.h"
#include "tools/PtexCheck.h"

namespace vez::tools {

// Each test runs only if those before it passed, so adjacency is compared only for a valid mesh
// that fits the texture.
std::string meshFitProblem(PtexTexture& texture, const PolyMesh& mesh) {
    std::string problem = checkMesh(mesh);
    if (problem.empty() && mesh.numFaces() == 0) problem = "the mesh has no faces";
    if (problem.empty()) problem = meshFitsTexture(mesh, texture.meshType(), texture.numFaces());
    if (!problem.empty()) return problem;
    const std::vector<CheckProblem> problems = checkMeshAdjacency(texture, mesh);
    if (problems.empty()) return {};
    std::string line = problems.front().line();
    // Only the first problem is spelled out; three in total end with "(and 2 more places)".
    if (problems.size() > 1)
        line += " (and " + std::to_string(problems.size() - 1) + " more " +
                (problems.size() == 2 ? "place" : "places") + ")";
    return line;
}

bool attachMesh(const PolyMesh& mesh, const std::string& ptexPath, AttachResult& result,
                std::string& error) {
    result = AttachResult();
    Ptex::String ptexError;
    PtexPtr<PtexTexture> texture(PtexTexture::open(ptexPath.c_str(), ptexError));
    if (!texture) {
        result.fileProblem = true;
        error = ptexError.empty() ? "cannot read the Ptex file" : ptexError;
        return false;
    }
    const std::string problem = meshFitProblem(*texture, mesh);
    if (!problem.empty()) {
        error = "does not fit " + ptexPath + ": " + problem;
        return false;
    }
    result.replaced = describeMeshMetadata(*texture).present;
    // Copied out now because the texture is gone by the time the editor needs them.
    const Ptex::MeshType type = texture->meshType();
    const Ptex::DataType dataType = texture->dataType();
    const int channels = texture->numChannels(), alpha = texture->alphaChannel();
    const int faces = texture->numFaces();
    texture.reset();  // the editor reads the file itself

    // Set ahead of the edit so that both failure returns below count as file problems; cleared
    // only once close has succeeded.
    result.fileProblem = true;
    PtexPtr<PtexWriter> writer(PtexWriter::edit(ptexPath.c_str(), true, type, dataType, channels,
                                                alpha, faces, ptexError));
    if (!writer) {
        error = ptexError.empty() ? "cannot edit the file" : ptexError;
        return false;
    }
    writeMeshMetadata(*writer, mesh);
    // Closed here, not by release(), which would print a failure instead of returning it.
    if (!writer->close(ptexError)) {
        error = ptexError.empty() ? "the edit failed" : ptexError;
        return false;
    }
    result.fileProblem = false;
    return true;
}

}  // namespace vez::tools
