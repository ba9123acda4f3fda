#!/usr/bin/env python3
"""Writes the seed inputs of DatabaseImportFuzz into fuzz/corpus/DatabaseImportFuzz:
export maps as a backup holds them, and two small database files (the current
schema with rows, and a first-version file the opening upgrades)."""
import json
import os
import sqlite3
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "corpus", "DatabaseImportFuzz")

CONVERSATION = {"id": "c1", "title": "Trip", "created_at": 1714564800000, "updated_at": 1714564900000,
                "message_ids": '["m1","m2"]', "settings": '{"isGroupChat":false}', "folder_id": "f1",
                "last_response_id": None, "parent_conversation_id": None}
USER = {"id": "m1", "content": "Hello", "role": "user", "timestamp": 1714564800000, "conversation_id": "c1"}
ASSISTANT = {"id": "m2", "content": "<think>hm</think>Hi", "role": "assistant", "timestamp": 1714564801000,
             "model": "qwen", "stats": '{"tokens_per_second":3.5,"total_output_tokens":12,"stop_reason":"eos"}',
             "model_info": '{"id":"qwen","name":"Qwen"}', "usage": '{"promptTokens":1,"completionTokens":2}',
             "image_urls": '["data:image/png;base64,AA=="]', "generated_image_paths": '["/tmp/x.png"]',
             "alternatives": '[{"id":"m2a","content":"Hey","role":"assistant","timestamp":"2024-05-01T12:00:00.000"}]',
             "alternative_index": 0, "conversation_id": "c1"}
FOLDER = {"id": "f1", "name": "Work", "color": "#ff0000", "created_at": 1, "updated_at": 2,
          "conversation_ids": '["c1"]', "sort_order": 1}

MAPS = {
    "backup": {"conversations": [CONVERSATION], "messages": [USER, ASSISTANT], "folders": [FOLDER]},
    "unknown-columns": {"conversations": [dict(CONVERSATION, extra="x", **{"id); DROP TABLE folders; --": 1})]},
    "numbers-out-of-range": {
        "conversations": [dict(CONVERSATION, created_at=9.3e15, updated_at=18446744073709551615)],
        "messages": [dict(ASSISTANT, timestamp=-9223372036854775808, alternative_index=5000000000)],
        "folders": [dict(FOLDER, sort_order=1e300, created_at="soon")]},
    "bad-columns": {"conversations": [dict(CONVERSATION, message_ids="[1,2]", settings="[]")],
                    "messages": [dict(USER, stats='{"stats":', alternatives='{"a":1}')]},
    "refused": {"conversations": [], "messages": [dict(USER, conversation_id="nowhere")]},
}


def write_database(name, version, schema, rows):
    path = os.path.join(tempfile.mkdtemp(), "seed.db")
    db = sqlite3.connect(path)
    db.execute("PRAGMA page_size = 512")
    db.executescript(schema)
    for sql, values in rows:
        db.execute(sql, values)
    db.execute(f"PRAGMA user_version = {version}")
    db.commit()
    db.execute("VACUUM")
    db.close()
    with open(path, "rb") as source, open(os.path.join(OUT, name), "wb") as target:
        target.write(source.read())


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, value in MAPS.items():
        with open(os.path.join(OUT, name), "w") as out:
            json.dump(value, out, separators=(",", ":"))
    write_database(
        "file-current", 13,
        "CREATE TABLE conversations (id TEXT PRIMARY KEY, title TEXT NOT NULL, created_at INTEGER NOT NULL, "
        "updated_at INTEGER NOT NULL, message_ids TEXT NOT NULL, settings TEXT NOT NULL, folder_id TEXT, "
        "last_response_id TEXT, parent_conversation_id TEXT);"
        "CREATE TABLE messages (id TEXT PRIMARY KEY, content TEXT NOT NULL, role TEXT NOT NULL, "
        "timestamp INTEGER NOT NULL, model TEXT, stats TEXT, model_info TEXT, runtime_info TEXT, usage TEXT, "
        "image_urls TEXT, file_attachments TEXT, response_id TEXT, image_prompt TEXT, generated_image_paths TEXT, "
        "generated_image_info TEXT, participant_id TEXT, expression TEXT, alternatives TEXT, "
        "alternative_index INTEGER, conversation_id TEXT NOT NULL, "
        "FOREIGN KEY (conversation_id) REFERENCES conversations (id) ON DELETE CASCADE);"
        "CREATE TABLE folders (id TEXT PRIMARY KEY, name TEXT NOT NULL, color TEXT, created_at INTEGER NOT NULL, "
        "updated_at INTEGER NOT NULL, conversation_ids TEXT NOT NULL, sort_order INTEGER NOT NULL DEFAULT 0);",
        [("INSERT INTO conversations (id, title, created_at, updated_at, message_ids, settings, folder_id) "
          "VALUES (?, ?, ?, ?, ?, ?, ?)", ("c1", "Trip", 1, 2, '["m1"]', "{}", "f1")),
         ("INSERT INTO messages (id, content, role, timestamp, stats, alternative_index, conversation_id) "
          "VALUES (?, ?, ?, ?, ?, ?, ?)", ("m1", "Hi", "assistant", 3, '{"total_output_tokens":2}', 7, "c1")),
         ("INSERT INTO folders (id, name, created_at, updated_at, conversation_ids) VALUES (?, ?, ?, ?, ?)",
          ("f1", "Work", 1, 2, '["c1"]'))])
    write_database(
        "file-version-1", 1,
        "CREATE TABLE conversations (id TEXT PRIMARY KEY, title TEXT NOT NULL, created_at INTEGER NOT NULL, "
        "updated_at INTEGER NOT NULL, message_ids TEXT NOT NULL, settings TEXT NOT NULL);"
        "CREATE TABLE messages (id TEXT PRIMARY KEY, content TEXT NOT NULL, role TEXT NOT NULL, "
        "timestamp INTEGER NOT NULL, model TEXT, conversation_id TEXT NOT NULL);",
        [("INSERT INTO conversations VALUES (?, ?, ?, ?, ?, ?)", ("c1", "Old", 1, 2, '["m1"]', "{}")),
         ("INSERT INTO messages VALUES (?, ?, ?, ?, ?, ?)", ("m1", "Hi", "user", 3, None, "c1"))])


if __name__ == "__main__":
    main()
