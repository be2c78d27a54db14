#!/usr/bin/python3
"""A stand-in coding agent for the protocol bridge: newline-delimited
JSON-RPC 2.0 on standard input and output, answers taken from a plan.

Options (argv):
  --log=PATH        append every line received on stdin to PATH
  --starts=PATH     append this process's id and a line feed to PATH at start
  --plan=PATH       a JSON array of rules, read at start (see below)
  --init=MODE       ok | auth (error -32000) | silent (never answers)
  --session=MODE    ok | fail-once (the first "session/new" gets an error)
  --home-session-delay=SECS
                    a "session/new" whose folder is $HOME is answered only
                    after SECS (the bridge's health check opens one there)

Each prompt takes the first rule not used yet whose "match" text occurs in
the prompt text (a rule without "match" fits every prompt). A rule is
{"match": TEXT?, "do": [actions...], "final": {...} | null}; "final" holds
the answer members besides "jsonrpc" and "id" (default
{"result": {"stopReason": "end_turn"}}), and null sends no answer at all.
A prompt that no rule fits is echoed back as one chunk.
Actions:
  {"chunk": TEXT}          an agent_message_chunk for this session
  {"update": OBJECT}       a session/update with this update
  {"sleep": SECS}
  {"ask": {"method": M, "params": P}}
                           an agent request; the reply's members (without
                           "jsonrpc" and "id") come back as one chunk of
                           compact JSON with sorted keys
  {"exit": CODE}           end the process at once
In every text "$SID" stands for the session id.
"""
import json
import os
import sys
import threading
import time

opts = {}
for arg in sys.argv[1:]:
    key, _, value = arg.partition("=")
    opts[key] = value or True

if opts.get("--starts"):
    with open(opts["--starts"], "a") as f:
        f.write("%d\n" % os.getpid())

rules = []
if opts.get("--plan"):
    with open(opts["--plan"]) as f:
        rules = [{"rule": r, "used": False} for r in json.load(f)]
rules_lock = threading.Lock()

write_lock = threading.Lock()
replies = {}
replies_lock = threading.Lock()
next_ask = [1000]
sessions = [0]
session_failures = [1 if opts.get("--session") == "fail-once" else 0]


def send(message):
    data = (json.dumps(message, separators=(",", ":")) + "\n").encode()
    with write_lock:
        view = memoryview(data)
        while view:
            n = os.write(1, view)
            view = view[n:]


def substitute(value, sid):
    if isinstance(value, str):
        return value.replace("$SID", sid)
    if isinstance(value, list):
        return [substitute(v, sid) for v in value]
    if isinstance(value, dict):
        return {k: substitute(v, sid) for k, v in value.items()}
    return value


def update(sid, body):
    send({"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": sid, "update": body}})


def chunk(sid, text):
    update(sid, {"sessionUpdate": "agent_message_chunk", "content": {"type": "text", "text": text}})


def ask(request):
    with replies_lock:
        ask_id = next_ask[0]
        next_ask[0] += 1
        event = threading.Event()
        box = []
        replies[ask_id] = (event, box)
    message = {"jsonrpc": "2.0", "id": ask_id}
    message.update(request)
    send(message)
    if not event.wait(10):
        return {"missing": True}
    reply = dict(box[0])
    reply.pop("jsonrpc", None)
    reply.pop("id", None)
    return reply


def take_rule(text):
    with rules_lock:
        for entry in rules:
            rule = entry["rule"]
            if not entry["used"] and rule.get("match", "") in text:
                entry["used"] = True
                return rule
    return None


def run_prompt(rid, params):
    sid = params.get("sessionId", "")
    text = params["prompt"][0]["text"]
    rule = take_rule(text)
    if rule is None:
        chunk(sid, text)
        rule = {"do": []}
    rule = substitute(rule, sid)
    for action in rule.get("do", []):
        if "chunk" in action:
            chunk(sid, action["chunk"])
        elif "update" in action:
            update(sid, action["update"])
        elif "sleep" in action:
            time.sleep(action["sleep"])
        elif "ask" in action:
            reply = ask(action["ask"])
            chunk(sid, json.dumps(reply, sort_keys=True, separators=(",", ":")))
        elif "exit" in action:
            os._exit(action["exit"])
    final = rule.get("final", {"result": {"stopReason": "end_turn"}})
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
            waiting = replies.pop(rid, None)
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
        elif mode == "ok":
            answer(rid, result={"protocolVersion": 1, "agentCapabilities": {}})
    elif method == "session/new":
        if session_failures[0] > 0:
            session_failures[0] -= 1
            answer(rid, error={"code": -32603, "message": "busy"})
            return
        sessions[0] += 1
        sid = "sess-%d" % sessions[0]
        delay = float(opts.get("--home-session-delay", 0) or 0)
        if delay and message.get("params", {}).get("cwd") == os.environ.get("HOME"):
            threading.Timer(delay, answer, args=(rid,), kwargs={"result": {"sessionId": sid}}).start()
            return
        answer(rid, result={"sessionId": sid})
    elif method == "session/set_config_option":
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
