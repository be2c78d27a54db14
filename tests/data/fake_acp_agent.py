#!/usr/bin/python3
"""A stand-in coding agent that speaks newline-delimited JSON-RPC 2.0.

Options (argv):
  --log=PATH        append every line received on stdin to PATH
  --pid=PATH        write the process id to PATH at start
  --ignore-term     ignore SIGTERM
  --init=MODE       ok | auth (error -32000) | string-error | silent
  --session=MODE    ok | no-id
  --model=MODE      ok | fail

A prompt whose text is not a JSON object is echoed back as one chunk. A JSON
object prompt is a script: {"do": [actions...], "final": {...} | null}.
"final" holds the answer members besides "jsonrpc" and "id" (default
{"result": {"stopReason": "end_turn"}}); null sends no answer at all.
Actions:
  {"chunk": TEXT, "repeat": N, "times": M}
                                        M agent_message_chunks (default 1) for
                                        this session, each TEXT N times over
  {"update": OBJECT, "times": M}        M session/updates with this update
  {"write": [PART, ...], "gap": SECS}   raw writes, one per part, SECS apart
  {"sleep": SECS}
  {"ask": {"method": M, "params": P}, "id": ID?}
                                        an agent request; its reply (without
                                        "jsonrpc") comes back as a chunk of
                                        compact JSON with sorted keys
  {"exit": CODE}                        end the process at once
In every text, "$SID" stands for the session id and "$ID" for the prompt
request's id as JSON.
"""
import json
import os
import signal
import sys
import threading
import time

opts = {}
for arg in sys.argv[1:]:
    key, _, value = arg.partition("=")
    opts[key] = value or True

if opts.get("--ignore-term"):
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
if opts.get("--pid"):
    with open(opts["--pid"], "w") as f:
        f.write(str(os.getpid()))

write_lock = threading.Lock()
replies = {}  # id of our own request -> (event, [reply])
replies_lock = threading.Lock()
next_ask = [1000]
sessions = [0]


def write_raw(data):
    with write_lock:
        view = memoryview(data)
        while view:
            n = os.write(1, view)
            view = view[n:]


def send(message):
    write_raw((json.dumps(message, separators=(",", ":")) + "\n").encode())


def substitute(value, sid, rid):
    if isinstance(value, str):
        return value.replace("$SID", sid).replace("$ID", json.dumps(rid))
    if isinstance(value, list):
        return [substitute(v, sid, rid) for v in value]
    if isinstance(value, dict):
        return {k: substitute(v, sid, rid) for k, v in value.items()}
    return value


def chunk(sid, text):
    send({"jsonrpc": "2.0", "method": "session/update",
          "params": {"sessionId": sid, "update": {"sessionUpdate": "agent_message_chunk",
                                                  "content": {"type": "text", "text": text}}}})


def ask(request, ask_id):
    if ask_id is None:
        with replies_lock:
            ask_id = next_ask[0]
            next_ask[0] += 1
    event = threading.Event()
    box = []
    with replies_lock:
        replies[json.dumps(ask_id)] = (event, box)
    message = {"jsonrpc": "2.0", "id": ask_id}
    message.update(request)
    send(message)
    if not event.wait(10):
        return {"missing": True}
    reply = dict(box[0])
    reply.pop("jsonrpc", None)
    return reply


def run_prompt(rid, params):
    sid = params.get("sessionId", "")
    text = params["prompt"][0]["text"]
    try:
        script = json.loads(text)
    except ValueError:
        script = None
    if not isinstance(script, dict):
        chunk(sid, text)
        script = {"do": []}
    script = substitute(script, sid, rid)
    for action in script.get("do", []):
        if "chunk" in action:
            text = action["chunk"] * action.get("repeat", 1)
            for _ in range(action.get("times", 1)):
                chunk(sid, text)
        elif "update" in action:
            line = (json.dumps({"jsonrpc": "2.0", "method": "session/update",
                                "params": {"sessionId": sid, "update": action["update"]}},
                               separators=(",", ":")) + "\n").encode()
            for _ in range(action.get("times", 1)):
                write_raw(line)
        elif "write" in action:
            for i, part in enumerate(action["write"]):
                if i:
                    time.sleep(action.get("gap", 0.05))
                write_raw(part.encode())
        elif "sleep" in action:
            time.sleep(action["sleep"])
        elif "ask" in action:
            reply = ask(action["ask"], action.get("id"))
            chunk(sid, json.dumps(reply, sort_keys=True, separators=(",", ":")))
        elif "exit" in action:
            os._exit(action["exit"])
    final = script.get("final", {"result": {"stopReason": "end_turn"}})
    if final is not None:
        answer = {"jsonrpc": "2.0", "id": rid}
        answer.update(final)
        send(answer)


def answer(rid, **members):
    message = {"jsonrpc": "2.0", "id": rid}
    message.update(members)
    send(message)


def handle(message):
    method = message.get("method")
    rid = message.get("id")
    if method is None:
        with replies_lock:
            waiting = replies.pop(json.dumps(rid), None)
        if waiting:
            waiting[1].append(message)
            waiting[0].set()
        return
    if rid is None:
        return  # notifications (session/cancel) are only logged
    if method == "initialize":
        mode = opts.get("--init", "ok")
        if mode == "auth":
            answer(rid, error={"code": -32000, "message": "Authentication required"})
        elif mode == "string-error":
            answer(rid, error="kaputt")
        elif mode == "ok":
            answer(rid, result={"protocolVersion": 1, "agentCapabilities": {"loadSession": False}})
    elif method == "session/new":
        sessions[0] += 1
        if opts.get("--session", "ok") == "no-id":
            answer(rid, result={"sessions": []})
        else:
            answer(rid, result={"sessionId": "sess-%d" % sessions[0]})
    elif method == "session/set_config_option":
        if opts.get("--model", "ok") == "fail":
            answer(rid, error={"code": -32602, "message": "unknown model"})
        else:
            answer(rid, result={})
    elif method == "session/prompt":
        threading.Thread(target=run_prompt, args=(rid, message["params"]), daemon=True).start()
    else:
        answer(rid, error={"code": -32601, "message": "no such method"})


log = open(opts["--log"], "ab", buffering=0) if opts.get("--log") else None
for raw in sys.stdin.buffer:
    if log:
        log.write(raw)
    try:
        handle(json.loads(raw))
    except ValueError:
        pass
