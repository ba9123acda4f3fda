// Writes a tiny vision projector with random weights for integration tests: a
// two-block ViT over 28×28 pictures in 14-pixel patches with a LLaVA-style MLP
// projection into the embedding width of tools/tinyllama-gguf's model (64), so
// llama.cpp's multimodal library loads it beside that model and reads pictures
// through it. What the model then says about a picture is gibberish.
//
// Usage: tinyclip-gguf OUT.gguf
// Built by scripts/test-peers.sh against the ggml library of the same llama.cpp.

#include "ggml.h"
#include "gguf.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace
{

// The sizes depend on one another. kImage must be a multiple of kPatch or the division in kPatches
// drops the remainder, and kEmbd must divide evenly by kHeads, here 32 / 2 = 16 values per head.
// With 28 and 14 there are 2 patches a side, so kPatches is 4.
constexpr int kImage = 28;
constexpr int kPatch = 14;
constexpr int kEmbd = 32;
constexpr int kHeads = 2;
constexpr int kFf = 64;
constexpr int kBlocks = 2;
constexpr int kTextEmbd = 64; // tools/tinyllama-gguf's embedding width
constexpr int kPatches = (kImage / kPatch) * (kImage / kPatch);

// One generator feeds every random tensor in turn, so adding, removing or reordering addTensor
// calls changes the weights of all that follow. The fixed seed makes runs of the same build
// repeatable.
std::mt19937 clipRng(20260611);

// Creates a float tensor in ctx, fills it and registers it with out. The zero defaults select the
// rank: ne2 counts only when ne3 is positive, and ne1 alone gives a matrix. The name is set before
// registration because gguf files tensors by name.
ggml_tensor *addTensor(ggml_context *ctx, gguf_context *out, const std::string &name, int64_t ne0, int64_t ne1 = 0,
                       int64_t ne2 = 0, int64_t ne3 = 0, bool ones = false)
{
    ggml_tensor *t = nullptr;
    if (ne3 > 0)
        t = ggml_new_tensor_4d(ctx, GGML_TYPE_F32, ne0, ne1, ne2, ne3);
    else if (ne1 > 0)
        t = ggml_new_tensor_2d(ctx, GGML_TYPE_F32, ne0, ne1);
    else
        t = ggml_new_tensor_1d(ctx, GGML_TYPE_F32, ne0);
    ggml_set_name(t, name.c_str());
    const int64_t n = ggml_nelements(t);
    // The spread shrinks with the input width ne0 so that sums over a row stay near unit size: ne0
    // = 32 gives about 0.18.
    std::normal_distribution<float> dist(0.0f, 1.0f / std::sqrt(static_cast<float>(ne0)));
    auto *data = static_cast<float *>(t->data);
    // The ones flag wins over shape; otherwise matrices get random values and vectors, which are
    // the biases here, get zeros.
    for (int64_t i = 0; i < n; ++i)
        data[i] = ones ? 1.0f : (ne1 > 0 ? dist(clipRng) : 0.0f);
    gguf_add_tensor(out, t);
    return t;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.gguf\n", argv[0]);
        return 2;
    }
    gguf_context *out = gguf_init_empty();
    gguf_set_val_str(out, "general.architecture", "clip");
    gguf_set_val_str(out, "general.name", "tinyclip-random");
    gguf_set_val_u32(out, "general.file_type", 0); // F32
    gguf_set_val_str(out, "clip.projector_type", "mlp");
    gguf_set_val_bool(out, "clip.has_vision_encoder", true);
    gguf_set_val_bool(out, "clip.use_gelu", true);
    gguf_set_val_u32(out, "clip.vision.image_size", kImage);
    gguf_set_val_u32(out, "clip.vision.patch_size", kPatch);
    gguf_set_val_u32(out, "clip.vision.embedding_length", kEmbd);
    gguf_set_val_u32(out, "clip.vision.feed_forward_length", kFf);
    gguf_set_val_u32(out, "clip.vision.block_count", kBlocks);
    gguf_set_val_u32(out, "clip.vision.projection_dim", kTextEmbd);
    gguf_set_val_u32(out, "clip.vision.attention.head_count", kHeads);
    gguf_set_val_f32(out, "clip.vision.attention.layer_norm_epsilon", 1e-6f);
    // Mean and deviation of 0.5 map channel values from 0..1 to -1..1, for example 0.75 to 0.5.
    const float half[3] = {0.5f, 0.5f, 0.5f};
    gguf_set_arr_data(out, "clip.vision.image_mean", GGUF_TYPE_FLOAT32, half, 3);
    gguf_set_arr_data(out, "clip.vision.image_std", GGUF_TYPE_FLOAT32, half, 3);

    ggml_init_params params{};
    // The tensors hold 42336 floats, about 165 KiB, so the pool leaves ample room for ggml's
    // bookkeeping. With no_alloc false, each tensor gets its data from this pool, which addTensor
    // writes to directly.
    params.mem_size = 16u * 1024 * 1024;
    params.mem_buffer = nullptr;
    params.no_alloc = false;
    ggml_context *ctx = ggml_init(params);

    addTensor(ctx, out, "v.patch_embd.weight", kPatch, kPatch, 3, kEmbd);
    addTensor(ctx, out, "v.patch_embd.bias", kEmbd);
    addTensor(ctx, out, "v.position_embd.weight", kEmbd, kPatches);
    for (int b = 0; b < kBlocks; ++b) {
        const std::string p = "v.blk." + std::to_string(b) + ".";
        for (const char *name : {"attn_q", "attn_k", "attn_v", "attn_out"}) {
            addTensor(ctx, out, p + name + ".weight", kEmbd, kEmbd);
            addTensor(ctx, out, p + name + ".bias", kEmbd);
        }
        for (const char *name : {"ln1", "ln2"}) {
            // The zeros keep the tensor one-dimensional while reaching the last parameter. A scale
            // of one with a zero bias leaves the normalised values unchanged.
            addTensor(ctx, out, p + name + ".weight", kEmbd, 0, 0, 0, true);
            addTensor(ctx, out, p + name + ".bias", kEmbd);
        }
        addTensor(ctx, out, p + "ffn_up.weight", kEmbd, kFf);
        addTensor(ctx, out, p + "ffn_up.bias", kFf);
        addTensor(ctx, out, p + "ffn_down.weight", kFf, kEmbd);
        addTensor(ctx, out, p + "ffn_down.bias", kEmbd);
    }
    // ggml puts the input width first, so this layer takes 32 values to 64 and mm.2 keeps 64, the
    // width the text model expects.
    addTensor(ctx, out, "mm.0.weight", kEmbd, kTextEmbd);
    addTensor(ctx, out, "mm.0.bias", kTextEmbd);
    addTensor(ctx, out, "mm.2.weight", kTextEmbd, kTextEmbd);
    addTensor(ctx, out, "mm.2.bias", kTextEmbd);

    // Passing false writes the tensor data as well as the metadata. The data still lives in ctx,
    // so both contexts are freed only afterwards, whether or not the write worked.
    const bool ok = gguf_write_to_file(out, argv[1], false);
    gguf_free(out);
    ggml_free(ctx);
    if (!ok) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("wrote %s\n", argv[1]);
    return 0;
}
