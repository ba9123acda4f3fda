#!/usr/bin/env python3
"""Writes tiny voice packs for the speech engine's offline text-to-speech.

The models have the inputs, outputs and metadata the engine reads from a Piper
(VITS) or a Kokoro export, but no learned weights: each phoneme token becomes
a fixed number of samples of a quiet tone, so the length of the audio follows
the text and the speed. Tests use them to run the real engine end to end.

usage: tinyvoice.py vits|kokoro OUTPUT_FOLDER [ESPEAK_DATA_FOLDER]
  vits:   tiny-voice.onnx (padded past the 5 MiB a Piper pack needs), tokens.txt
  kokoro: model.onnx (padded past 50 MiB), voices.bin, tokens.txt and the
          multilingual pack's two lexicons
and espeak-ng-data: the phoneme data the engine's espeak-ng reads, copied from
ESPEAK_DATA_FOLDER (default: Debian's espeak-ng-data) without the dictionaries
of languages the packs do not speak.
"""
import os
import shutil
import struct
import sys

import onnx
from onnx import TensorProto, helper

VITS_RATE = 22050
KOKORO_RATE = 24000
SAMPLES_PER_TOKEN = 256
# Enough speakers for every id the catalogue maps to (0..52), and a voices
# file past the 512 KiB a pack needs.
KOKORO_SPEAKERS = 53
KOKORO_MAX_TOKENS = 510
KOKORO_STYLE_DIM = 8
DEFAULT_ESPEAK = "/usr/lib/x86_64-linux-gnu/espeak-ng-data"
KEEP_DICTS = {"en_dict", "de_dict", "es_dict", "fr_dict"}

# The phonemes espeak-ng gives for the languages of the tests, and
# punctuation; the model ignores which token it gets.
SYMBOLS = (["_", "^", "$", " ", "!", "'", "(", ")", ",", "-", ".", ":", ";", "?"]
           + [chr(c) for c in range(ord("a"), ord("z") + 1)]
           + list("æçðøħŋœǀǁǂǃɐɑɒɓɔɕɖɗɘəɚɛɜɝɞɟɠɡɢɣɤɥɦɧɨɪɫɬɭɮɯɰɱɲɳɴɵɶɸɹɺɻɽɾʀʁʂʃʄʈʉʊʋʌʍʎʏʐʑʒʔʕʘʙʛʜʝʟʡʢʲˈˌːˑ˞βθχᵻⱱ")
           + ["\u0303", "\u0329", "\u032a", "\u0361"])


def metadata(model, entries):
    for key, value in entries.items():
        prop = model.metadata_props.add()
        prop.key = key
        prop.value = str(value)


def scalar(name, dtype, value):
    return helper.make_tensor(name, dtype, [], [value])


def padding(name, megabytes):
    """An initializer no node reads: it only makes the file as large as a real pack."""
    return helper.make_tensor(name, TensorProto.UINT8, [megabytes * 1024 * 1024],
                              b"\0" * (megabytes * 1024 * 1024), raw=True)


def tone_nodes(tokens, length_scale, out):
    """Samples = tokens x round(SAMPLES_PER_TOKEN x length_scale): a quiet sine."""
    return [
        helper.make_node("Shape", [tokens], ["tshape"]),
        helper.make_node("Gather", ["tshape", "one_i"], ["ntok"], axis=0),
        helper.make_node("Mul", [length_scale, "per_token"], ["hop_f"]),
        helper.make_node("Round", ["hop_f"], ["hop_r"]),
        helper.make_node("Cast", ["hop_r"], ["hop"], to=TensorProto.INT64),
        helper.make_node("Max", ["hop", "one_l"], ["hop1"]),
        helper.make_node("Mul", ["ntok", "hop1"], ["total"]),
        helper.make_node("Range", ["zero_l", "total", "one_l"], ["idx"]),
        helper.make_node("Cast", ["idx"], ["idx_f"], to=TensorProto.FLOAT),
        helper.make_node("Mul", ["idx_f", "step"], ["phase"]),
        helper.make_node("Sin", ["phase"], ["wave"]),
        helper.make_node("Mul", ["wave", "gain"], [out]),
    ]


def tone_constants():
    return [
        scalar("one_i", TensorProto.INT64, 1),
        scalar("one_l", TensorProto.INT64, 1),
        scalar("zero_l", TensorProto.INT64, 0),
        scalar("per_token", TensorProto.FLOAT, float(SAMPLES_PER_TOKEN)),
        scalar("step", TensorProto.FLOAT, 0.0627),
        scalar("gain", TensorProto.FLOAT, 0.25),
    ]


def vits_model():
    inputs = [
        helper.make_tensor_value_info("input", TensorProto.INT64, [1, "T"]),
        helper.make_tensor_value_info("input_lengths", TensorProto.INT64, [1]),
        helper.make_tensor_value_info("scales", TensorProto.FLOAT, [3]),
    ]
    output = helper.make_tensor_value_info("output", TensorProto.FLOAT, [1, 1, "S"])
    nodes = [
        # scales = [noise, length, noise_w]: the length scale stretches the audio.
        helper.make_node("Gather", ["scales", "one_i"], ["length_scale"], axis=0),
    ] + tone_nodes("input", "length_scale", "flat") + [
        helper.make_node("Reshape", ["flat", "out_shape"], ["output"]),
    ]
    inits = tone_constants() + [
        helper.make_tensor("out_shape", TensorProto.INT64, [3], [1, 1, -1]),
        padding("pad", 6),
    ]
    graph = helper.make_graph(nodes, "tiny-vits", inputs, [output], inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 7
    metadata(model, {
        "model_type": "vits", "comment": "piper", "language": "English", "voice": "en-us",
        "has_espeak": 1, "n_speakers": 1, "sample_rate": VITS_RATE, "add_blank": 0,
        "punctuation": "; : , . ! ? ¡ ¿ — … \" « » “ ”",
    })
    return model


def kokoro_model():
    inputs = [
        helper.make_tensor_value_info("tokens", TensorProto.INT64, [1, "T"]),
        helper.make_tensor_value_info("style", TensorProto.FLOAT, [1, KOKORO_STYLE_DIM]),
        helper.make_tensor_value_info("speed", TensorProto.FLOAT, [1]),
    ]
    output = helper.make_tensor_value_info("audio", TensorProto.FLOAT, ["S"])
    nodes = [
        # A faster speed gives fewer samples per token.
        helper.make_node("Gather", ["speed", "zero_i"], ["speed0"], axis=0),
        helper.make_node("Div", ["one_f", "speed0"], ["length_scale"]),
        # The style is read so the graph keeps its input; it changes nothing.
        helper.make_node("ReduceSum", ["style"], ["style_sum"], keepdims=0),
        helper.make_node("Mul", ["style_sum", "zero_f"], ["style_zero"]),
    ] + tone_nodes("tokens", "length_scale", "tone") + [
        helper.make_node("Add", ["tone", "style_zero"], ["audio"]),
    ]
    inits = tone_constants() + [
        scalar("zero_i", TensorProto.INT64, 0),
        scalar("one_f", TensorProto.FLOAT, 1.0),
        scalar("zero_f", TensorProto.FLOAT, 0.0),
        padding("pad", 51),
    ]
    graph = helper.make_graph(nodes, "tiny-kokoro", inputs, [output], inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 7
    metadata(model, {
        "model_type": "kokoro", "version": 1, "has_espeak": 1, "language": "English", "voice": "en-us",
        "n_speakers": KOKORO_SPEAKERS, "sample_rate": KOKORO_RATE,
        "style_dim": "%d,1,%d" % (KOKORO_MAX_TOKENS, KOKORO_STYLE_DIM),
        "speaker_names": ",".join("s%d" % i for i in range(KOKORO_SPEAKERS)),
    })
    return model


def write_tokens(path):
    with open(path, "w", encoding="utf-8") as f:
        for i, s in enumerate(SYMBOLS):
            f.write("%s %d\n" % (s, i))


def copy_espeak(source, target):
    if os.path.isdir(target):
        shutil.rmtree(target)
    os.makedirs(target)
    for name in os.listdir(source):
        path = os.path.join(source, name)
        if name.endswith("_dict") and name not in KEEP_DICTS:
            continue
        if os.path.isdir(path):
            shutil.copytree(path, os.path.join(target, name))
        else:
            shutil.copy(path, os.path.join(target, name))


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("vits", "kokoro"):
        sys.exit(__doc__)
    kind, out = sys.argv[1], sys.argv[2]
    espeak = sys.argv[3] if len(sys.argv) > 3 else DEFAULT_ESPEAK
    os.makedirs(out, exist_ok=True)
    if kind == "vits":
        onnx.save(vits_model(), os.path.join(out, "tiny-voice.onnx"))
    else:
        onnx.save(kokoro_model(), os.path.join(out, "model.onnx"))
        # The multilingual pack's lexicons: a few words each; espeak-ng says the rest.
        with open(os.path.join(out, "lexicon-us-en.txt"), "w", encoding="utf-8") as f:
            f.write("hello h ə l ˈ o ʊ\nworld w ˈ ɜ ː l d\n")
        with open(os.path.join(out, "lexicon-zh.txt"), "w", encoding="utf-8") as f:
            f.write("你好 n i h a ʊ\n")
        # One style row per token count per speaker; row k is speaker k's value.
        with open(os.path.join(out, "voices.bin"), "wb") as f:
            count = KOKORO_SPEAKERS * KOKORO_MAX_TOKENS * KOKORO_STYLE_DIM
            values = [0.01 * (i // (KOKORO_MAX_TOKENS * KOKORO_STYLE_DIM)) for i in range(count)]
            f.write(struct.pack("<%df" % count, *values))
    write_tokens(os.path.join(out, "tokens.txt"))
    copy_espeak(espeak, os.path.join(out, "espeak-ng-data"))


if __name__ == "__main__":
    main()
