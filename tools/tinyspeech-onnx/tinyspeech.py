#!/usr/bin/env python3
"""Writes a tiny Whisper-shaped model for the speech engine's offline recogniser.

The encoder and decoder have the inputs, outputs and metadata the engine reads
from a Whisper export, but no learned weights: the decoder's next token depends
only on its position, so greedy search yields TEXT whatever the audio. Tests use
it to run the real engine end to end without real weights.

usage: tinyspeech.py OUTPUT_FOLDER
writes tiny-encoder.onnx, tiny-decoder.onnx and tiny-tokens.txt into the folder.
"""
import base64
import os
import sys

import onnx
from onnx import TensorProto, helper

TEXT_TOKENS = ["Tiny", " model", " says", " hello"]
N_MELS = 80
N_TEXT_LAYER = 1
N_TEXT_CTX = 64
N_TEXT_STATE = 4
N_AUDIO_CTX = 4
# Specials after the text tokens, as in Whisper's vocabulary.
EOT = len(TEXT_TOKENS)
SOT = EOT + 1
TRANSLATE = EOT + 2
TRANSCRIBE = EOT + 3
NO_TIMESTAMPS = EOT + 4
NO_SPEECH = EOT + 5
SOT_PREV = EOT + 6
SOT_LM = EOT + 7
LANG_EN = EOT + 8
N_VOCAB = EOT + 9
SOT_SEQUENCE = [SOT, LANG_EN, TRANSCRIBE]


def int64s(name, values):
    return helper.make_tensor(name, TensorProto.INT64, [len(values)], values)


def metadata(model, entries):
    for key, value in entries.items():
        prop = model.metadata_props.add()
        prop.key = key
        prop.value = str(value)


def encoder():
    mel = helper.make_tensor_value_info("mel", TensorProto.FLOAT, ["N", N_MELS, "T"])
    k = helper.make_tensor_value_info("n_layer_cross_k", TensorProto.FLOAT,
                                      [N_TEXT_LAYER, "N", N_AUDIO_CTX, N_TEXT_STATE])
    v = helper.make_tensor_value_info("n_layer_cross_v", TensorProto.FLOAT,
                                      [N_TEXT_LAYER, "N", N_AUDIO_CTX, N_TEXT_STATE])
    shape = int64s("shape", [N_TEXT_LAYER, 1, N_AUDIO_CTX, N_TEXT_STATE])
    nodes = [
        # One number from the audio, spread to the cross-attention shape.
        helper.make_node("ReduceMean", ["mel"], ["mean"], keepdims=1, axes=[1, 2]),
        helper.make_node("Unsqueeze", ["mean", "axes0"], ["mean4"]),
        helper.make_node("Expand", ["mean4", "shape"], ["n_layer_cross_k"]),
        helper.make_node("Identity", ["n_layer_cross_k"], ["n_layer_cross_v"]),
    ]
    axes0 = int64s("axes0", [0])
    graph = helper.make_graph(nodes, "tiny-encoder", [mel], [k, v], [shape, axes0])
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 8
    metadata(model, {
        "model_type": "whisper-tiny",
        "version": "1",
        "maintainer": "parvel-tests",
        "n_mels": N_MELS,
        "n_audio_ctx": N_AUDIO_CTX,
        "n_audio_state": N_TEXT_STATE,
        "n_audio_head": 1,
        "n_audio_layer": 1,
        "n_vocab": N_VOCAB,
        "n_text_ctx": N_TEXT_CTX,
        "n_text_state": N_TEXT_STATE,
        "n_text_head": 1,
        "n_text_layer": N_TEXT_LAYER,
        "sot_sequence": ",".join(str(t) for t in SOT_SEQUENCE),
        "all_language_tokens": str(LANG_EN),
        "all_language_codes": "en",
        "sot": SOT,
        "sot_index": 0,
        "eot": EOT,
        "blank_id": 220 if 220 < N_VOCAB else 0,
        "is_multilingual": 1,
        "no_speech": NO_SPEECH,
        "non_speech_tokens": "",
        "transcribe": TRANSCRIBE,
        "translate": TRANSLATE,
        "sot_prev": SOT_PREV,
        "sot_lm": SOT_LM,
        "no_timestamps": NO_TIMESTAMPS,
    })
    return model


def decoder():
    # The token that follows position p: the text after the start sequence, then the end.
    table = [-10.0] * (N_TEXT_CTX * N_VOCAB)
    # The engine appends no_timestamps to the start sequence.
    first = len(SOT_SEQUENCE)
    for p in range(N_TEXT_CTX):
        i = p - first
        token = i if 0 <= i < len(TEXT_TOKENS) else EOT
        table[p * N_VOCAB + token] = 10.0
    cache_shape = [N_TEXT_LAYER, "N", N_TEXT_CTX, N_TEXT_STATE]
    inputs = [
        helper.make_tensor_value_info("tokens", TensorProto.INT64, ["N", "n"]),
        helper.make_tensor_value_info("in_n_layer_self_k_cache", TensorProto.FLOAT, cache_shape),
        helper.make_tensor_value_info("in_n_layer_self_v_cache", TensorProto.FLOAT, cache_shape),
        helper.make_tensor_value_info("n_layer_cross_k", TensorProto.FLOAT,
                                      [N_TEXT_LAYER, "N", N_AUDIO_CTX, N_TEXT_STATE]),
        helper.make_tensor_value_info("n_layer_cross_v", TensorProto.FLOAT,
                                      [N_TEXT_LAYER, "N", N_AUDIO_CTX, N_TEXT_STATE]),
        helper.make_tensor_value_info("offset", TensorProto.INT64, [1]),
    ]
    outputs = [
        helper.make_tensor_value_info("logits", TensorProto.FLOAT, ["N", "n", N_VOCAB]),
        helper.make_tensor_value_info("out_n_layer_self_k_cache", TensorProto.FLOAT, cache_shape),
        helper.make_tensor_value_info("out_n_layer_self_v_cache", TensorProto.FLOAT, cache_shape),
    ]
    inits = [
        helper.make_tensor("table", TensorProto.FLOAT, [N_TEXT_CTX, N_VOCAB], table),
        helper.make_tensor("zero", TensorProto.INT64, [], [0]),
        helper.make_tensor("one", TensorProto.INT64, [], [1]),
        int64s("axes0", [0]),
    ]
    nodes = [
        # positions = offset + [0, n)
        helper.make_node("Shape", ["tokens"], ["tshape"]),
        helper.make_node("Gather", ["tshape", "one"], ["n"], axis=0),
        helper.make_node("Range", ["zero", "n", "one"], ["steps"]),
        helper.make_node("Add", ["steps", "offset"], ["positions"]),
        helper.make_node("Gather", ["table", "positions"], ["rows"], axis=0),
        helper.make_node("Unsqueeze", ["rows", "axes0"], ["logits"]),
        helper.make_node("Identity", ["in_n_layer_self_k_cache"], ["out_n_layer_self_k_cache"]),
        helper.make_node("Identity", ["in_n_layer_self_v_cache"], ["out_n_layer_self_v_cache"]),
    ]
    graph = helper.make_graph(nodes, "tiny-decoder", inputs, outputs, inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 8
    return model


def tokens():
    names = TEXT_TOKENS + ["<|endoftext|>", "<|startoftranscript|>", "<|translate|>", "<|transcribe|>",
                           "<|notimestamps|>", "<|nospeech|>", "<|startofprev|>", "<|startoflm|>", "<|en|>"]
    assert len(names) == N_VOCAB
    return "".join(f"{base64.b64encode(n.encode()).decode()} {i}\n" for i, n in enumerate(names))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    enc, dec = encoder(), decoder()
    onnx.checker.check_model(enc)
    onnx.checker.check_model(dec)
    onnx.save(enc, os.path.join(out, "tiny-encoder.onnx"))
    onnx.save(dec, os.path.join(out, "tiny-decoder.onnx"))
    with open(os.path.join(out, "tiny-tokens.txt"), "w") as f:
        f.write(tokens())


if __name__ == "__main__":
    main()
