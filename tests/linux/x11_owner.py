#!/usr/bin/python3
"""Plays the other programs on a test X display that xclip cannot play.

  x11_owner.py own READY TARGET=FILE...  owns CLIPBOARD and offers each target with the bytes
                                         of its file, until another program takes it
  x11_owner.py hang READY                owns CLIPBOARD and never answers a request
  x11_owner.py manager READY OUT         a clipboard manager: owns CLIPBOARD_MANAGER, answers
                                         SAVE_TARGETS by taking the content into OUT/<target>,
                                         writes OUT/done, then owns CLIPBOARD and serves it
  x11_owner.py multiple OUT TARGET...    asks CLIPBOARD for the targets in one MULTIPLE request
                                         and writes each answer to OUT/<target>, or nothing for
                                         a refused one, then OUT/done

READY is written once the selection is taken; the owners append the name of each target asked
for to READY.asked as they get the request. Runs on $DISPLAY.
"""
import os
import sys

from Xlib import X, Xatom, display
from Xlib.protocol import event


def atom(d, name):
    return d.intern_atom(name)


def write_file(path, data):
    with open(path + ".part", "wb") as f:
        f.write(data)
    os.rename(path + ".part", path)


def server_time(d, window):
    # An empty append brings a PropertyNotify carrying the server's time.
    stamp = atom(d, "_TEST_STAMP")
    window.change_property(stamp, Xatom.STRING, 8, b"", X.PropModeAppend)
    d.flush()
    while True:
        e = d.next_event()
        if e.type == X.PropertyNotify and e.atom == stamp:
            return e.time


def answer(d, request, offers):
    """Answers a SelectionRequest from the offers {target atom: bytes}."""
    targets = atom(d, "TARGETS")
    prop = request.property or request.target
    if request.target == targets:
        request.requestor.change_property(prop, Xatom.ATOM, 32, [targets] + list(offers))
    elif request.target in offers:
        request.requestor.change_property(prop, request.target, 8, offers[request.target])
    else:
        prop = X.NONE
    reply = event.SelectionNotify(time=request.time, requestor=request.requestor,
                                  selection=request.selection, target=request.target,
                                  property=prop)
    request.requestor.send_event(reply)
    d.flush()


def new_window(d):
    window = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent,
                                           event_mask=X.PropertyChangeMask)
    d.flush()
    return window


def take(d, window, selection):
    window.set_selection_owner(selection, server_time(d, window))
    d.flush()
    return d.get_selection_owner(selection) == window


def serve(d, window, offers, log=None, hang=False):
    clipboard = atom(d, "CLIPBOARD")
    while True:
        e = d.next_event()
        if e.type == X.SelectionClear and e.atom == clipboard:
            return
        if e.type != X.SelectionRequest:
            continue
        if log:
            with open(log, "a") as f:
                f.write(d.get_atom_name(e.target) + "\n")
        if not hang:
            answer(d, e, offers)


def convert(d, window, selection, target, prop=None):
    """The owner's answer for the target, or None when refused (no INCR: tests keep it small)."""
    prop = prop or atom(d, "_TEST_DATA")
    window.convert_selection(selection, target, prop, X.CurrentTime)
    d.flush()
    while True:
        e = d.next_event()
        if e.type == X.SelectionNotify and e.requestor == window and e.target == target:
            if e.property == X.NONE:
                return None
            value = window.get_full_property(e.property, X.AnyPropertyType)
            window.delete_property(e.property)
            return value


def own(d, ready, pairs, hang=False):
    window = new_window(d)
    offers = {}
    for pair in pairs:
        name, path = pair.split("=", 1)
        with open(path, "rb") as f:
            offers[atom(d, name)] = f.read()
    if not take(d, window, atom(d, "CLIPBOARD")):
        sys.exit("could not take CLIPBOARD")
    write_file(ready, b"")
    serve(d, window, offers, ready + ".asked", hang)


def manager(d, ready, out):
    window = new_window(d)
    clipboard = atom(d, "CLIPBOARD")
    if not take(d, window, atom(d, "CLIPBOARD_MANAGER")):
        sys.exit("could not take CLIPBOARD_MANAGER")
    write_file(ready, b"")
    while True:
        e = d.next_event()
        if e.type != X.SelectionRequest or e.target != atom(d, "SAVE_TARGETS"):
            continue
        wanted = e.requestor.get_full_property(e.property, Xatom.ATOM)
        offers = {}
        for target in (wanted.value if wanted else []):
            value = convert(d, window, clipboard, target)
            if value is not None:
                offers[target] = bytes(value.value)
                write_file(os.path.join(out, d.get_atom_name(target).replace("/", "_")),
                           offers[target])
        answer_save = event.SelectionNotify(time=e.time, requestor=e.requestor,
                                            selection=e.selection, target=e.target,
                                            property=e.property)
        e.requestor.send_event(answer_save)
        d.flush()
        take(d, window, clipboard)
        write_file(os.path.join(out, "done"), b"")
        serve(d, window, offers)
        return


def multiple(d, out, names):
    window = new_window(d)
    pairs = []
    for i, name in enumerate(names):
        pairs += [atom(d, name), atom(d, "_TEST_PART_%d" % i)]
    request = atom(d, "_TEST_MULTIPLE")
    window.change_property(request, atom(d, "ATOM_PAIR"), 32, pairs)
    value = convert(d, window, atom(d, "CLIPBOARD"), atom(d, "MULTIPLE"), request)
    if value is not None:
        answered = list(value.value)
        for i, name in enumerate(names):
            if answered[2 * i + 1] != X.NONE:
                part = window.get_full_property(answered[2 * i + 1], X.AnyPropertyType)
                write_file(os.path.join(out, name.replace("/", "_")), bytes(part.value))
    write_file(os.path.join(out, "done"), b"")


def main():
    d = display.Display()
    mode = sys.argv[1]
    if mode == "own":
        own(d, sys.argv[2], sys.argv[3:])
    elif mode == "hang":
        own(d, sys.argv[2], [], hang=True)
    elif mode == "manager":
        manager(d, sys.argv[2], sys.argv[3])
    elif mode == "multiple":
        multiple(d, sys.argv[2], sys.argv[3:])
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
