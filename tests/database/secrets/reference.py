#!/usr/bin/env python3
"""Secrets hidden in a text as the database plug-in's messages must hide them: a reference written
from the rules (plugins/database/README.md), with Python's patterns, for compare.py.

- The value after a key password, passwd, pwd or pass (any letter case, at the start of a word)
  and "=" (space around it allowed) becomes ***: a value in quotes (a backslash escapes the next
  character, a doubled quote is one) or braces (a doubled } is one) to its closing quote or brace,
  any other to the next ";", "&", space or tab. One that never ends (no closing quote or brace, a
  line break, the end of the text) hides everything after the key.
- scheme://user:secret@host: the secret, to the last "@" before the next space, becomes ***.
  Without an "@" before the next space, what follows the colon is hidden to the end of the text
  unless it is a port (1-5 digits) or holds a path ("/", "?", "#")."""
import re

KEY = re.compile(rb"(?<![A-Za-z0-9_])(?:password|passwd|pwd|pass)[ \t\n\r\f\v]*=[ \t\n\r\f\v]*", re.I)
SPACE = b" \t\n\r\f\v"
# quoted: a backslash escapes the next character, a doubled quote is one; braces: a doubled } is one
# (possessive: a doubled quote or brace is never split to close the value)
QUOTED = re.compile(rb"'(?:\\[\s\S]|''|[^'\\])*+'")
BRACED = re.compile(rb"\{(?:\}\}|[^}])*+\}")


def hide_key_values(t: bytes) -> bytes:
    out = b""
    pos = 0
    while True:
        m = KEY.search(t, pos)
        if not m:
            return out + t[pos:]
        v = m.end()
        out += t[pos:v] + b"***"
        if v < len(t) and t[v:v + 1] in (b"'", b"{"):
            m = (QUOTED if t[v:v + 1] == b"'" else BRACED).match(t, v)
            pos = m.end() if m else len(t)
            continue
        e = v
        while e < len(t) and t[e:e + 1] not in (b";", b"&", b" ", b"\t"):
            if t[e:e + 1] in SPACE:  # a line break: the value was cut short, hide the rest
                e = len(t)
                break
            e += 1
        pos = e


USER = re.compile(rb"[^:/@ \t\n\r\f\v]*:")
WORD = re.compile(rb"[^ \t\n\r\f\v]*")


def hide_userinfo(t: bytes) -> bytes:
    out = b""
    copied = 0
    pos = 0
    while True:
        p = t.find(b"://", pos)
        if p < 0:
            break
        m = USER.match(t, p + 3)
        if m:
            colon = m.end() - 1
            word = WORD.match(t, colon + 1).group()
            if b"@" in word:  # the password runs to the word's last "@"
                out += t[copied:colon + 1] + b"***@"
                copied = pos = colon + 1 + word.rindex(b"@") + 1
                continue
            rest = word
            if rest and not re.fullmatch(rb"[0-9]{1,5}", rest) and not re.search(rb"[/?#]", rest):
                return out + t[copied:colon + 1] + b"***"
        pos = p + 1
    return out + t[copied:]


def redact(t: bytes) -> bytes:
    return hide_userinfo(hide_key_values(t))
