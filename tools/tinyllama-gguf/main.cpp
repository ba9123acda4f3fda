// Writes a tiny llama model with random weights for integration tests: the
// real SentencePiece vocabulary (and tokenizer settings) of a vocabulary-only
// GGUF file, two small transformer blocks, and a ChatML template so the
// OpenAI chat endpoint of llama-server can format messages. Replies are
// gibberish, but they are produced by a real server, token by token.
//
// Usage: tinyllama-gguf VOCAB.gguf OUT.gguf
// Built by scripts/test-peers.sh against the ggml library of the same llama.cpp.

#include "ggml.h"
#include "gguf.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace
{

// kEmbd must divide evenly by kHeads, and kHeads by kHeadsKv. Here each head has 64 / 4 = 16
// values and each key/value head serves two query heads.
constexpr int kEmbd = 64;
constexpr int kHeads = 4;
constexpr int kHeadsKv = 2;
constexpr int kFf = 128;
constexpr int kBlocks = 2;
constexpr int kContext = 8192;

// The doubled backslash leaves \n in the stored text for the template engine to turn into a
// newline. The last part opens an assistant turn without closing it, so the model's reply
// continues from there.
const char *kChatTemplate = "{% for message in messages %}"
                            "{{ '<|im_start|>' + message['role'] + '\\n' + message['content'] + '<|im_end|>' + '\\n' }}"
                            "{% endfor %}"
                            "{% if add_generation_prompt %}{{ '<|im_start|>assistant\\n' }}{% endif %}";

std::mt19937 rng(20240611);

// Writes every element of t, either ones or normal draws with deviation scale. Only F16 and F32
// tensors fit, since any type other than F16 is written as float. Filling with ones takes nothing
// from rng, so the norm tensors do not shift the random sequence.
void fill(ggml_tensor *t, float scale, bool ones = false)
{
    const int64_t n = ggml_nelements(t);
    std::normal_distribution<float> dist(0.0f, scale);
    for (int64_t i = 0; i < n; ++i) {
        const float v = ones ? 1.0f : dist(rng);
        if (t->type == GGML_TYPE_F16) {
            static_cast<ggml_fp16_t *>(t->data)[i] = ggml_fp32_to_fp16(v);
        } else {
            static_cast<float *>(t->data)[i] = v;
        }
    }
}

// Shape decides the content: matrices get random weights, while vectors, which are the norm scales
// here, get ones. The returned tensor shares its data with the entry in out, so values changed
// before the file is written still reach it.
ggml_tensor *add(ggml_context *ctx, gguf_context *out, const std::string &name, ggml_type type, int64_t ne0,
                 int64_t ne1 = 0)
{
    ggml_tensor *t = ne1 > 0 ? ggml_new_tensor_2d(ctx, type, ne0, ne1) : ggml_new_tensor_1d(ctx, type, ne0);
    ggml_set_name(t, name.c_str());
    if (ne1 > 0) {
        fill(t, 1.0f / std::sqrt(static_cast<float>(ne0)));
    } else {
        fill(t, 0.0f, true);
    }
    gguf_add_tensor(out, t);
    return t;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s VOCAB.gguf OUT.gguf\n", argv[0]);
        return 2;
    }
    gguf_init_params vocabParams{};
    // With no_alloc set and no ggml context requested, only the metadata is loaded; the vocabulary
    // file's tensor data is not needed.
    vocabParams.no_alloc = true;
    vocabParams.ctx = nullptr;
    gguf_context *vocab = gguf_init_from_file(argv[1], vocabParams);
    if (!vocab) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const int64_t tokensKey = gguf_find_key(vocab, "tokenizer.ggml.tokens");
    if (tokensKey < 0) {
        std::fprintf(stderr, "%s has no tokenizer.ggml.tokens\n", argv[1]);
        return 1;
    }
    // The token count sets the row count of both vocabulary tables and llama.vocab_size, which
    // must agree. It is read before vocab is freed.
    const int64_t nVocab = static_cast<int64_t>(gguf_get_arr_n(vocab, tokensKey));

    gguf_context *out = gguf_init_empty();
    // This copies key/value pairs but no tensors. It must come before the settings below, which
    // replace keys of the same name; copied later, the vocabulary file's own values would win.
    gguf_set_kv(out, vocab); // tokenizer.* and general.* of the vocabulary file
    gguf_free(vocab);

    gguf_set_val_str(out, "general.architecture", "llama");
    gguf_set_val_str(out, "general.name", "tinyllama-random");
    gguf_set_val_u32(out, "general.file_type", 1); // mostly F16
    gguf_set_val_u32(out, "llama.context_length", kContext);
    gguf_set_val_u32(out, "llama.embedding_length", kEmbd);
    gguf_set_val_u32(out, "llama.block_count", kBlocks);
    gguf_set_val_u32(out, "llama.feed_forward_length", kFf);
    // Rotary positions cover a whole head, 64 / 4 = 16 dimensions.
    gguf_set_val_u32(out, "llama.rope.dimension_count", kEmbd / kHeads);
    gguf_set_val_u32(out, "llama.attention.head_count", kHeads);
    gguf_set_val_u32(out, "llama.attention.head_count_kv", kHeadsKv);
    gguf_set_val_f32(out, "llama.attention.layer_norm_rms_epsilon", 1e-5f);
    gguf_set_val_f32(out, "llama.rope.freq_base", 10000.0f);
    gguf_set_val_u32(out, "llama.vocab_size", static_cast<uint32_t>(nVocab));
    gguf_set_val_str(out, "tokenizer.chat_template", kChatTemplate);

    // Keys and values are narrower than queries because they have fewer heads: 64 / 4 * 2 = 32.
    const int64_t kvEmbd = kEmbd / kHeads * kHeadsKv;
    // Room for the two vocabulary tables counted at four bytes a value, though F16 takes two, plus
    // 64 MiB for the blocks and ggml's overhead. For 32000 tokens the first part is 16384000 bytes
    // and the tables fill half of it.
    const size_t bytes = 2 * static_cast<size_t>(nVocab) * kEmbd * sizeof(float) + 64u * 1024 * 1024;
    ggml_init_params params{};
    params.mem_size = bytes;
    params.mem_buffer = nullptr;
    params.no_alloc = false;
    ggml_context *ctx = ggml_init(params);

    add(ctx, out, "token_embd.weight", GGML_TYPE_F16, kEmbd, nVocab);
    add(ctx, out, "output_norm.weight", GGML_TYPE_F32, kEmbd);
    // The pointer is kept because some rows are overwritten below.
    ggml_tensor *output = add(ctx, out, "output.weight", GGML_TYPE_F16, kEmbd, nVocab);
    // End-of-generation tokens get a zero output row, so replies run until
    // max_tokens instead of stopping at a random early end.
    for (int64_t id : {int64_t{1}, int64_t{2}}) {
        // Skips ids beyond a very small vocabulary, which would write past the table.
        if (id < nVocab) {
            // Each token owns kEmbd consecutive values, so id 2 starts at element 128. All-zero
            // bytes are 0.0 in half precision, which makes that token's score 0 whatever the
            // hidden state.
            std::memset(static_cast<ggml_fp16_t *>(output->data) + id * kEmbd, 0, kEmbd * sizeof(ggml_fp16_t));
        }
    }
    // The names and shapes must match the block count and widths stored in the metadata above.
    // Attention maps 64 values to 64 for queries and 32 for keys and values; the gate and up
    // matrices widen 64 to 128, and down brings it back to 64.
    for (int b = 0; b < kBlocks; ++b) {
        const std::string p = "blk." + std::to_string(b) + ".";
        add(ctx, out, p + "attn_norm.weight", GGML_TYPE_F32, kEmbd);
        add(ctx, out, p + "attn_q.weight", GGML_TYPE_F16, kEmbd, kEmbd);
        add(ctx, out, p + "attn_k.weight", GGML_TYPE_F16, kEmbd, kvEmbd);
        add(ctx, out, p + "attn_v.weight", GGML_TYPE_F16, kEmbd, kvEmbd);
        add(ctx, out, p + "attn_output.weight", GGML_TYPE_F16, kEmbd, kEmbd);
        add(ctx, out, p + "ffn_norm.weight", GGML_TYPE_F32, kEmbd);
        add(ctx, out, p + "ffn_gate.weight", GGML_TYPE_F16, kEmbd, kFf);
        add(ctx, out, p + "ffn_down.weight", GGML_TYPE_F16, kFf, kEmbd);
        add(ctx, out, p + "ffn_up.weight", GGML_TYPE_F16, kEmbd, kFf);
    }

    // The tensor data is read from ctx here, so ctx has to outlive this call. Keeping the result
    // in ok lets both outcomes share the same cleanup.
    const bool ok = gguf_write_to_file(out, argv[2], false);
    gguf_free(out);
    ggml_free(ctx);
    if (!ok) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("wrote %s (vocabulary %lld tokens)\n", argv[2], static_cast<long long>(nVocab));
    return 0;
}
