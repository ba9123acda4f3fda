#!/usr/bin/env python3
"""Writes the tiny Whisper-shaped model of tinyspeech.py with token times.

The speech engine reads token times from a decoder output of cross-attention
weights (one alignment head) and aligns them to the audio frames. This
variant adds that output to the decoder, so the engine's word timestamps can
be tested; the text it says is the same.

usage: timed.py OUTPUT_FOLDER
writes tiny-encoder.onnx, tiny-decoder.onnx and tiny-tokens.txt into the folder.
"""
import os
import sys

import onnx
from onnx import TensorProto, helper

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tinyspeech  # noqa: E402


def timed_decoder():
    model = tinyspeech.decoder()
    graph = model.graph
    frames = tinyspeech.N_AUDIO_CTX
    graph.output.append(helper.make_tensor_value_info(
        "cross_attention_weights", TensorProto.FLOAT, ["N", 1, "n", frames]))
    graph.initializer.extend([
        tinyspeech.int64s("attn_starts", [0]),
        tinyspeech.int64s("attn_ends", [frames]),
        tinyspeech.int64s("attn_axes", [2]),
        tinyspeech.int64s("attn_head_axis", [1]),
    ])
    # Weights over the audio frames from the first logits of each step.
    graph.node.extend([
        helper.make_node("Slice", ["logits", "attn_starts", "attn_ends", "attn_axes"], ["attn_logits"]),
        helper.make_node("Softmax", ["attn_logits"], ["attn_soft"], axis=2),
        helper.make_node("Unsqueeze", ["attn_soft", "attn_head_axis"], ["cross_attention_weights"]),
    ])
    tinyspeech.metadata(model, {"n_alignment_heads": 1})
    return model


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    enc, dec = tinyspeech.encoder(), timed_decoder()
    onnx.checker.check_model(enc)
    onnx.checker.check_model(dec)
    onnx.save(enc, os.path.join(out, "tiny-encoder.onnx"))
    onnx.save(dec, os.path.join(out, "tiny-decoder.onnx"))
    with open(os.path.join(out, "tiny-tokens.txt"), "w") as f:
        f.write(tinyspeech.tokens())


if __name__ == "__main__":
    main()
