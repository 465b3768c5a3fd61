"""Broken and hostile inputs: each call fails with a clear error and leaves no damage behind."""

import ctypes
import json
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import threading
from pathlib import Path

import pytest

import duoscriptforge as dsf
from conftest import POLL, child_env, wait_until_blocked

DENIED = "Permission denied (os error 13)"
INVALID_UTF8 = "stream did not contain valid UTF-8"


@pytest.fixture
def sources(in_tmp):
    (in_tmp / "a.py").write_text("x = 1\n")
    (in_tmp / "b.js").write_text("let y = 2\n")
    return in_tmp


@pytest.fixture
def merged(sources, capfd):
    dsf.merge("a.py", "b.js", "m.py.js")
    capfd.readouterr()
    return sources / "m.py.js"


def runtime_error(call):
    with pytest.raises(RuntimeError) as raised:
        call()
    assert not getattr(raised.value, "__notes__", None)
    return raised.value.args[0]


@pytest.mark.parametrize(
    "name, content, call",
    [
        ("bad.py", b"x = '\xff'\n", lambda: dsf.merge("bad.py", "b.js", "o.py.js")),
        ("bad.js", b"let y = '\xc3'\n", lambda: dsf.merge("a.py", "bad.js", "o.py.js")),
        ("bad.js", b"let y = '\xed\xa0\x80'\n", lambda: dsf.merge("bad.js", "a.py", "o.py.js")),  # a surrogate
        ("bad.py.js", b"#!/usr/bin/env node\n\x80\n", lambda: dsf.split("bad.py.js", "o")),
    ],
)
def test_invalid_utf8_in_any_input_fails_and_writes_nothing(sources, capfd, name, content, call):
    (sources / name).write_bytes(content)
    assert runtime_error(call) == "stream did not contain valid UTF-8"
    assert not (sources / "o.py.js").exists() and not (sources / "o").exists()
    assert capfd.readouterr().out == ""


def test_invalid_utf8_in_the_payload_of_a_merged_file_fails(merged, capfd):
    merged.write_bytes(merged.read_bytes().replace(b"x = 1", b"x = \xff"))
    assert runtime_error(lambda: dsf.split("m.py.js", "o")) == "stream did not contain valid UTF-8"
    assert capfd.readouterr().out == ""


@pytest.mark.parametrize(
    "damage",
    [
        lambda text: b"\xfe\n" + text,
        lambda text: text + b"// \xff after both payload lines\n",
        lambda text: b"#" + b"a" * 10_000 + b"\xc3(\n" + text,  # past the first read of the file
        lambda text: text + b"\xe2\x82",  # cut short at the very end, no line break
    ],
    ids=["first-line", "after-the-payloads", "second-read", "truncated-at-end"],
)
def test_invalid_utf8_on_any_line_of_a_merged_file_fails(merged, capfd, damage):
    merged.write_bytes(damage(merged.read_bytes()))
    assert runtime_error(lambda: dsf.split("m.py.js", "o")) == INVALID_UTF8
    assert not (merged.parent / "o").exists()
    assert capfd.readouterr().out == ""


def test_a_merged_file_cut_anywhere_is_refused(sources, capfd):
    (sources / "c.js").write_text('const fs = require("fs")\nconsole.log(fs.existsSync("x\\\\"), "\\"")\n')
    dsf.merge("a.py", "c.js", "m.py.js")
    whole = (sources / "m.py.js").read_bytes()
    for end in range(len(whole)):
        (sources / "cut.py.js").write_bytes(whole[:end])
        assert runtime_error(lambda: dsf.split("cut.py.js", "o")) == "Invalid merged file.", end
    assert not (sources / "o").exists()
    assert capfd.readouterr().out == "Merged:\n  m.py.js\n"


def test_a_character_across_a_read_boundary_is_valid(merged, capfd):
    # The euro sign's three bytes take positions 8191 to 8193: the first read ends inside it.
    merged.write_bytes(b"#" + b"a" * 8190 + "\u20ac\n".encode() + merged.read_bytes())
    dsf.split("m.py.js", "o")
    assert (merged.parent / "o/result.py").read_text() == "x = 1"
    capfd.readouterr()


@pytest.mark.parametrize(
    "call, parameter",
    [
        (lambda text: dsf.merge("a.py", text, None), "node_file"),
        (lambda text: dsf.merge("a.py", "b.js", text), "output"),
        (lambda text: dsf.split(text, None), "merged_file"),
        (lambda text: dsf.split("m.py.js", text), "output"),
        (lambda text: dsf.generate_keys(text), "output"),
        (lambda text: dsf.generate_keys(private_name=text), "private_name"),
        (lambda text: dsf.generate_keys(public_name=text), "public_name"),
    ],
)
def test_a_path_argument_without_a_utf8_form_is_refused_with_a_note(merged, capfd, call, parameter):
    before = sorted(p.name for p in merged.parent.iterdir())
    with pytest.raises(UnicodeEncodeError) as raised:
        call("k\udc80")
    assert raised.value.__notes__ == [f"while processing '{parameter}'"]
    assert sorted(p.name for p in merged.parent.iterdir()) == before
    assert capfd.readouterr().out == ""


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: dsf.merge("a\0.py", "b.js", None), "a\0.py does not exist."),
        (lambda: dsf.merge("a.py", "b\0.js", None), "b\0.js does not exist."),
        (lambda: dsf.merge("a.py", "b.js", "o\0.py.js"), "file name contained an unexpected NUL byte"),
        (lambda: dsf.split("m\0.py.js", None), "m\0.py.js does not exist."),
        (lambda: dsf.split("m.py.js", "s\0"), "file name contained an unexpected NUL byte"),
        (lambda: dsf.generate_keys("k\0"), "file name contained an unexpected NUL byte"),
        (lambda: dsf.generate_keys("k", "p\0.pem"), "file name contained an unexpected NUL byte"),
        (lambda: dsf.generate_keys("k", None, "p\0.pem"), "file name contained an unexpected NUL byte"),
    ],
)
def test_a_nul_in_any_path_argument_is_refused(merged, capfd, call, message):
    before = sorted(p.name for p in merged.parent.iterdir())
    assert runtime_error(call) == message
    # A bad key file name is met at its creation, inside the key folder "k"; nothing else appears.
    after = sorted(p.name for p in merged.parent.iterdir() if p.name != "k")
    assert after == before
    assert not (merged.parent / "k" / "key-info.json").exists()
    assert capfd.readouterr().out == ""


def test_a_full_device_as_any_output_is_an_error(merged, capfd):
    assert runtime_error(lambda: dsf.merge("a.py", "b.js", "/dev/full")) == "No space left on device (os error 28)"
    for name in ["result.py", "result.js"]:
        folder = merged.parent / f"into-{name}"
        folder.mkdir()
        (folder / name).symlink_to("/dev/full")
        assert runtime_error(lambda: dsf.split("m.py.js", str(folder))) == "No space left on device (os error 28)"
    assert capfd.readouterr().out == ""
    assert dsf.split("m.py.js", "s") is None  # the merged file is intact


KEY_REPORT = "Generated keys:\n  RSA-4096\n  k/private.pem\n  k/public.pem\n"


@pytest.mark.parametrize("target", ["../victim.txt", "../planted", "/dev/full"], ids=["to-a-file", "dangling", "full"])
def test_a_link_at_the_key_description_is_replaced_and_its_target_untouched(in_tmp, capfd, target):
    (in_tmp / "victim.txt").write_text("victim\n")
    (in_tmp / "k").mkdir()
    (in_tmp / "k/key-info.json").symlink_to(target)
    assert dsf.generate_keys("k") is None
    assert capfd.readouterr().out == KEY_REPORT
    info = in_tmp / "k/key-info.json"
    assert not info.is_symlink() and '"type": "rsa"' in info.read_text()
    assert sorted(p.name for p in (in_tmp / "k").iterdir()) == ["key-info.json", "private.pem", "public.pem"]
    assert (in_tmp / "victim.txt").read_text() == "victim\n"
    assert sorted(p.name for p in in_tmp.iterdir()) == ["k", "victim.txt"]


def _assert_folder_left_then_retried(keys, capfd):
    assert sorted(p.name for p in keys.iterdir()) == ["notes.txt"]
    assert capfd.readouterr().out == ""
    assert dsf.generate_keys("k") is None
    assert capfd.readouterr().out == KEY_REPORT
    assert sorted(p.name for p in keys.iterdir()) == ["key-info.json", "notes.txt", "private.pem", "public.pem"]


@pytest.mark.parametrize(
    "private_name, public_name, message",
    [
        ("p" * 300, None, "File name too long (os error 36)"),
        (None, "p" * 300, "File name too long (os error 36)"),
        (None, "key-info.json/", "Is a directory (os error 21)"),
    ],
    ids=["long-private", "long-public", "key-info-folder-name"],
)
def test_a_key_file_that_cannot_be_made_leaves_the_folder_as_it_was(in_tmp, capfd, private_name, public_name,
                                                                     message):
    keys = in_tmp / "k"
    keys.mkdir()
    (keys / "notes.txt").write_text("kept\n")
    assert runtime_error(lambda: dsf.generate_keys("k", private_name, public_name)) == message
    _assert_folder_left_then_retried(keys, capfd)


def test_a_file_size_limit_leaves_no_key_file_behind(run_python, in_tmp, capfd):
    keys = in_tmp / "k"
    keys.mkdir()
    (keys / "notes.txt").write_text("kept\n")
    limited = run_python("""
        import duoscriptforge, resource, signal
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a write past the limit fails with EFBIG
        resource.setrlimit(resource.RLIMIT_FSIZE, (1000, 1000))
        try:
            duoscriptforge.generate_keys("k")
        except RuntimeError as error:
            print(error)
    """, in_tmp)
    assert limited.stdout == "File too large (os error 27)\n"
    _assert_folder_left_then_retried(keys, capfd)


def _tree(folder):
    return {str(p.relative_to(folder)): p.read_bytes() if p.is_file() else None for p in folder.rglob("*")}


@pytest.mark.parametrize(
    "call",
    ['merge("big.py", "b.js", "big.py.js")', 'split("big.py.js", "s")', 'merge("big.py", "b.js", "big.py")'],
    ids=["merge-over-a-merged-file", "split-over-results", "merge-over-its-input"],
)
def test_a_file_size_limit_leaves_the_output_it_would_replace_as_it_was(run_python, sources, capfd, call):
    (sources / "big.py").write_text("x = 1\n" * 5000)
    dsf.merge("big.py", "b.js", "big.py.js")
    dsf.split("big.py.js", "s")
    capfd.readouterr()
    before = _tree(sources)
    limited = run_python(f"""
        import duoscriptforge, resource, signal
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a write past the limit fails with EFBIG
        resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
        try:
            duoscriptforge.{call}
        except RuntimeError as error:
            print(error)
    """, sources)
    assert limited.stdout == "File too large (os error 27)\n"
    assert _tree(sources) == before


class _CapabilityHeader(ctypes.Structure):
    _fields_ = [("version", ctypes.c_uint32), ("pid", ctypes.c_int)]


class _CapabilitySets(ctypes.Structure):
    _fields_ = [("effective", ctypes.c_uint32), ("permitted", ctypes.c_uint32), ("inheritable", ctypes.c_uint32)]


_DAC_OVERRIDE_AND_READ_SEARCH = (1 << 1) | (1 << 2)


def _has_file_access_override():
    with open("/proc/thread-self/status") as status:
        effective = next(line for line in status if line.startswith("CapEff:"))
    return int(effective.split()[1], 16) & _DAC_OVERRIDE_AND_READ_SEARCH != 0


def _drop_file_access_override():
    """Drops the calling thread's power to read and search files regardless of their modes.

    Capabilities belong to a thread on Linux, so the rest of the process keeps them.
    """
    libc = ctypes.CDLL(None, use_errno=True)
    header = _CapabilityHeader(0x20080522, 0)  # the 64-bit layout: two sets of 32 bits each
    sets = (_CapabilitySets * 2)()
    if libc.capget(ctypes.byref(header), sets) != 0:
        return False
    sets[0].effective &= ~_DAC_OVERRIDE_AND_READ_SEARCH & 0xFFFFFFFF
    return libc.capset(ctypes.byref(header), sets) == 0 and not _has_file_access_override()


def without_file_access_override(work):
    """Runs work() as an ordinary user meets the file modes, also when the tests run as root."""
    if not _has_file_access_override():
        return work()
    outcome = {}

    def body():
        if not _drop_file_access_override():
            outcome["skip"] = True
            return
        try:
            outcome["result"] = work()
        except BaseException as error:  # handed to the test's own thread
            outcome["error"] = error

    thread = threading.Thread(target=body)
    thread.start()
    thread.join()
    if outcome.get("skip"):
        pytest.skip("cannot drop the capabilities that let root read every file")
    if "error" in outcome:
        raise outcome.pop("error")
    return outcome.get("result")


@pytest.fixture
def locked(merged):
    """A folder "locked" holding copies of the inputs, whose mode a test takes away."""
    folder = merged.parent / "locked"
    folder.mkdir()
    for name in ["a.py", "m.py.js"]:
        shutil.copy(merged.parent / name, folder / name)
    return folder


@pytest.mark.parametrize(
    "path, mode, call, message",
    [
        ("locked/a.py", 0, lambda: dsf.merge("locked/a.py", "b.js", "o.py.js"), DENIED),
        ("b.js", 0, lambda: dsf.merge("a.py", "b.js", "o.py.js"), DENIED),
        ("locked/a.py", 0, lambda: dsf.merge("b.js", "locked/a.py", "o.py.js"), DENIED),
        ("locked/m.py.js", 0, lambda: dsf.split("locked/m.py.js", "o"), DENIED),
        ("locked", 0, lambda: dsf.merge("locked/a.py", "b.js", "o.py.js"), "locked/a.py: " + DENIED),
        ("locked", 0, lambda: dsf.split("locked/m.py.js", "o"), "locked/m.py.js: " + DENIED),
        ("locked", 0o555, lambda: dsf.merge("a.py", "b.js", "locked/o.py.js"), DENIED),
        ("locked/a.py", 0o444, lambda: dsf.merge("a.py", "b.js", "locked/a.py"), DENIED),
        ("locked", 0o555, lambda: dsf.split("m.py.js", "locked"), DENIED),
        ("locked", 0o555, lambda: dsf.split("m.py.js", "locked/o"), DENIED),
    ],
    ids=["python-input", "js-input", "inputs-swapped", "merged-file", "unsearchable-input-folder",
         "unsearchable-merged-folder", "read-only-merge-output", "read-only-output-file", "read-only-split-output",
         "read-only-parent"],
)
def test_unreadable_inputs_and_unwritable_outputs_fail(merged, locked, capfd, path, mode, call, message):
    before = {p.name: p.read_bytes() for p in locked.iterdir()}
    os.chmod(path, mode)
    try:
        assert without_file_access_override(lambda: runtime_error(call)) == message
    finally:
        os.chmod(path, 0o755 if os.path.isdir(path) else 0o644)
    assert {p.name: p.read_bytes() for p in locked.iterdir()} == before
    assert not (merged.parent / "o.py.js").exists() and not (merged.parent / "o").exists()
    assert capfd.readouterr().out == ""


LOOP = "Too many levels of symbolic links (os error 40)"
LONG_NAME = "n" * 256


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: dsf.merge("loop/a.py", "b.js", "o.py.js"), "loop/a.py: " + LOOP),
        (lambda: dsf.merge("a.py", "loop", "o.py.js"), "loop: " + LOOP),
        (lambda: dsf.split("loop", "o"), "loop: " + LOOP),
        (lambda: dsf.merge(LONG_NAME + ".py", "b.js", "o.py.js"), LONG_NAME + ".py: File name too long (os error 36)"),
        (lambda: dsf.split(LONG_NAME + ".py.js", "o"), LONG_NAME + ".py.js: File name too long (os error 36)"),
        (lambda: dsf.merge("a.py/x.py", "b.js", "o.py.js"), "a.py/x.py does not exist."),  # ENOTDIR is absence
    ],
    ids=["loop-on-the-way", "loop-as-input", "loop-as-merged-file", "long-python-file", "long-merged-file",
         "below-a-file"],
)
def test_an_input_that_cannot_be_looked_at_gives_the_real_reason(merged, capfd, call, message):
    (merged.parent / "loop").symlink_to("loop")
    assert runtime_error(call) == message
    assert not (merged.parent / "o").exists() and not (merged.parent / "o.py.js").exists()
    assert capfd.readouterr().out == ""


@pytest.fixture
def open_to_all(merged):
    """A copy of the inputs, and of the module, in a folder that any user may search, for a child run
    as nobody."""
    folder = Path(tempfile.mkdtemp())
    folder.chmod(0o755)
    (folder / "module").mkdir()
    shutil.copy(dsf.__file__, folder / "module")
    for name in ["a.py", "b.js"]:
        shutil.copy(merged.parent / name, folder / name)
    (folder / "locked").mkdir()
    for name in ["a.py", "m.py.js"]:
        shutil.copy(merged.parent / name, folder / "locked" / name)
    (folder / "locked").chmod(0o600)  # readable, not searchable
    yield folder
    (folder / "locked").chmod(0o700)
    shutil.rmtree(folder)


def test_a_folder_without_search_permission_gives_the_real_reason(open_to_all):
    code = textwrap.dedent("""
        import duoscriptforge
        for call in [lambda: duoscriptforge.merge("locked/a.py", "b.js", "o.py.js"),
                     lambda: duoscriptforge.split("locked/m.py.js", "o")]:
            try:
                call()
            except RuntimeError as error:
                print(error)
    """)
    # The tests may run as root, whom no mode keeps out: the child then runs as nobody.
    user = {"user": 65534, "group": 65534, "extra_groups": []} if os.geteuid() == 0 else {}
    env = dict(os.environ, PYTHONPATH=str(open_to_all / "module"))
    shown = subprocess.run([sys.executable, "-c", code], cwd=open_to_all, env=env, capture_output=True, text=True,
                           **user)
    assert (shown.returncode, shown.stderr) == (0, "")
    assert shown.stdout == f"locked/a.py: {DENIED}\nlocked/m.py.js: {DENIED}\n"
    assert sorted(p.name for p in open_to_all.iterdir()) == ["a.py", "b.js", "locked", "module"]


def test_a_folder_where_a_file_is_expected(merged, capfd):
    for name in ["dir.py", "dir.js", "dir.py.js", "o.py.js", "s/result.py", "t/result.js"]:
        (merged.parent / name).mkdir(parents=True)
    calls = [
        lambda: dsf.merge("dir.py", "b.js", "x.py.js"),
        lambda: dsf.merge("a.py", "dir.js", "x.py.js"),
        lambda: dsf.merge("a.py", "b.js", "o.py.js"),
        lambda: dsf.split("dir.py.js", "x"),
        lambda: dsf.split("m.py.js", "s"),
        lambda: dsf.split("m.py.js", "t"),
    ]
    for call in calls:
        assert runtime_error(call) == "Is a directory (os error 21)"
    assert runtime_error(lambda: dsf.split("m.py.js", "m.py.js")) == "File exists (os error 17)"
    assert not (merged.parent / "x.py.js").exists() and not (merged.parent / "x").exists()
    assert capfd.readouterr().out == ""


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: dsf.merge("a.py", "b.js", None), "File exists (os error 17)"),
        (lambda: dsf.merge("a.py", "b.js", "out/deeper/m.py.js"), "Not a directory (os error 20)"),
        (lambda: dsf.merge("out/a.py", "b.js", "x.py.js"), "out/a.py does not exist."),
        (lambda: dsf.split("m.py.js", None), "File exists (os error 17)"),
        (lambda: dsf.split("out/m.py.js", "x"), "out/m.py.js does not exist."),
        (lambda: dsf.generate_keys("out"), "File exists (os error 17)"),
        (lambda: dsf.generate_keys("out/keys"), "Not a directory (os error 20)"),
    ],
)
def test_a_file_where_a_folder_is_expected(merged, capfd, call, message):
    (merged.parent / "out").write_text("kept\n")
    assert runtime_error(call) == message
    assert (merged.parent / "out").read_text() == "kept\n"
    assert not (merged.parent / "x.py.js").exists() and not (merged.parent / "x").exists()
    assert capfd.readouterr().out == ""


@pytest.mark.parametrize(
    "name, content",
    [
        ("package.json", "[" * 1_000_000),
        ("package.json", '{"a":' * 1_000_000),
        ("package.json", "[" * 128 + "]" * 128),
        ("package.json", '{"type": "commonjs", "x": ' + "[" * 1_000_000 + "]" * 1_000_000 + "}"),
        ("tsconfig.json", '{"compilerOptions": {"module": "commonjs"}, "x": ' + '{"a":' * 1_000_000 + "1"
         + "}" * 1_000_000 + "}"),
        ("package.json", b'{"type": "commonjs", "x": "\xff"}'),
    ],
    ids=["arrays", "objects", "one-past-the-budget", "closed-arrays", "closed-objects-in-tsconfig", "invalid-utf8"],
)
def test_a_project_file_nested_a_million_levels_is_passed_over(merged, capfd, name, content):
    # Taken, the file would decide CommonJS; passed over, the folder above decides ES-module form.
    (merged.parent / "package.json").write_text('{"type": "module"}')
    project = merged.parent / "project"
    project.mkdir()
    (project / name).write_bytes(content if isinstance(content, bytes) else content.encode())
    shutil.copy(merged, project / "m.py.js")
    dsf.split("project/m.py.js", "project/out")
    assert capfd.readouterr().out == "Split:\n  project/out/result.py\n  project/out/result.js\n"
    assert (project / "out/result.js").read_text() == "let y = 2"


def test_an_unreadable_project_file_is_passed_over(merged, capfd):
    (merged.parent / "package.json").write_text('{"type": "module"}')
    project = merged.parent / "project"
    project.mkdir()
    (project / "package.json").write_text('{"type": "commonjs"}')
    shutil.copy(merged, project / "m.py.js")
    os.chmod(project / "package.json", 0)
    without_file_access_override(lambda: dsf.split("project/m.py.js", "project/out"))
    assert (project / "out/result.js").read_text() == "let y = 2"
    capfd.readouterr()


def test_a_project_file_at_the_nesting_budget_still_counts(merged, capfd):
    project = merged.parent / "project"
    project.mkdir()
    (project / "package.json").write_text("[" * 126 + '{"type": "module"}' + "]" * 126)
    # The top level is an array, so no "type" member decides: CommonJS, but no parse failure either.
    (project / "inner").mkdir()
    (project / "inner/package.json").write_text('{"x":' * 126 + "1" + "}" * 126)
    shutil.copy(merged, project / "inner/m.py.js")
    dsf.split("project/inner/m.py.js", "project/out")
    assert (project / "out/result.js").read_text() == "let y = 2\n"
    capfd.readouterr()


@pytest.mark.skipif(os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") < 8 << 30, reason="needs 8 GB")
def test_a_line_of_256_mb_goes_through_merge_and_split(sources, capfd):
    line = "x = '" + "ab\\\"c'\t" * (256 << 17) + "'"  # 256 MB of text with characters to escape
    (sources / "big.py").write_text(line + "\n")
    dsf.merge("big.py", "b.js", "big.py.js")
    dsf.split("big.py.js", "back")
    assert (sources / "back/result.py").read_text() == line
    assert (sources / "back/result.js").read_text() == "let y = 2\n"
    capfd.readouterr()


def test_symbolic_links_at_the_output_paths_are_followed_and_stay_links(merged, capfd):
    (merged.parent / "merged-link.py.js").symlink_to("merged-target.py.js")
    dsf.merge("a.py", "b.js", "merged-link.py.js")
    assert (merged.parent / "merged-link.py.js").is_symlink()
    assert (merged.parent / "merged-target.py.js").read_bytes() == merged.read_bytes()

    (merged.parent / "s").mkdir()
    for name in ["result.py", "result.js"]:
        (merged.parent / "s" / name).symlink_to(f"../target-{name}")
    (merged.parent / "target-result.js").write_text("old text that is longer than the new one\n")
    inode = (merged.parent / "target-result.js").stat().st_ino
    dsf.split("m.py.js", "s")
    assert [(merged.parent / "s" / name).is_symlink() for name in ["result.py", "result.js"]] == [True, True]
    assert sorted(p.name for p in (merged.parent / "s").iterdir()) == ["result.js", "result.py"]
    assert (merged.parent / "target-result.js").stat().st_ino == inode  # written through the link
    assert (merged.parent / "target-result.py").read_text() == "x = 1"
    assert (merged.parent / "target-result.js").read_text() == "let y = 2\n"

    (merged.parent / "linked-folder").symlink_to("s", target_is_directory=True)
    dsf.split("m.py.js", "linked-folder")
    assert (merged.parent / "linked-folder").is_symlink()
    capfd.readouterr()


@pytest.mark.parametrize("mode", [None, 0o600, 0o755], ids=["new", "0600", "0755"])
def test_an_output_keeps_the_permission_bits_of_the_file_it_replaces(sources, capfd, mode):
    outputs = [sources / "m.py.js", sources / "s/result.py", sources / "s/result.js"]
    inodes = {}
    if mode is not None:
        (sources / "s").mkdir()
        for path in outputs:
            path.write_text("old\n")
            path.chmod(mode)
            inodes[path] = path.stat().st_ino
    old_mask = os.umask(0o027)
    try:
        dsf.merge("a.py", "b.js", "m.py.js")
        dsf.split("m.py.js", "s")
    finally:
        os.umask(old_mask)
    for path in outputs:
        status = path.stat()
        assert status.st_mode & 0o7777 == (0o640 if mode is None else mode), path
        assert status.st_ino != inodes.get(path), path  # a new file, not the old one rewritten
    assert (sources / "s/result.js").read_text() == "let y = 2\n"
    assert sorted(p.name for p in sources.iterdir()) == ["a.py", "b.js", "m.py.js", "s"]
    assert sorted(p.name for p in (sources / "s").iterdir()) == ["result.js", "result.py"]
    capfd.readouterr()


def _second_name(output):
    os.link(output, output.with_name("second-name"))


def _another_users(output):
    try:
        os.chown(output, 65534, 65534)
    except PermissionError:
        pytest.skip("only root can give a file away")
    output.chmod(0o666)  # still writable, by anyone


def _read_only_folder(output):
    output.parent.chmod(0o555)


@pytest.mark.parametrize("arrange", [_second_name, _another_users, _read_only_folder],
                         ids=["second-hard-link", "another-users-file", "read-only-folder"])
def test_an_output_that_cannot_be_replaced_is_written_in_place(sources, capfd, arrange):
    dsf.merge("a.py", "b.js", "expected.py.js")
    folder = sources / "w"
    folder.mkdir()
    output = folder / "out.py.js"
    output.write_text("old text, longer than the merged file\n" * 10)
    arrange(output)
    names = sorted(p.name for p in folder.iterdir())
    owner, inode = output.stat().st_uid, output.stat().st_ino
    try:
        without_file_access_override(lambda: dsf.merge("a.py", "b.js", "w/out.py.js"))
    finally:
        folder.chmod(0o755)
    assert (output.stat().st_uid, output.stat().st_ino) == (owner, inode)
    assert sorted(p.name for p in folder.iterdir()) == names
    assert {p.read_bytes() for p in folder.iterdir()} == {(sources / "expected.py.js").read_bytes()}
    assert capfd.readouterr().out == "Merged:\n  expected.py.js\nMerged:\n  w/out.py.js\n"


def test_a_device_as_the_merge_output_is_written_to(sources, capfd):
    assert dsf.merge("a.py", "b.js", "/dev/null") is None
    assert Path("/dev/null").is_char_device()
    assert capfd.readouterr().out == "Merged:\n  /dev/null\n"


def test_dangling_links_at_the_merge_output_and_the_split_folder(merged, capfd):
    (merged.parent / "dangling.py.js").symlink_to("made-by-merge.py.js")
    dsf.merge("a.py", "b.js", "dangling.py.js")
    assert (merged.parent / "made-by-merge.py.js").read_bytes() == merged.read_bytes()
    # A link to no folder is not a folder: the split refuses to make its outputs through it.
    (merged.parent / "dangling-folder").symlink_to("no-such-folder")
    assert runtime_error(lambda: dsf.split("m.py.js", "dangling-folder")) == "File exists (os error 17)"
    assert not (merged.parent / "no-such-folder").exists()
    assert capfd.readouterr().out == "Merged:\n  dangling.py.js\n"


@pytest.mark.parametrize("name", ["private.pem", "public.pem"])
@pytest.mark.parametrize("target", ["../planted", "{tmp}/planted", "existing", "folder"],
                         ids=["dangling", "dangling-absolute", "to-a-file", "to-a-folder"])
def test_a_link_at_a_key_path_is_refused_and_left_alone(in_tmp, capfd, name, target):
    target = target.format(tmp=in_tmp)
    keys = in_tmp / "k"
    keys.mkdir()
    (keys / "existing").write_text("not a key\n")
    (keys / "folder").mkdir()
    (keys / name).symlink_to(target)
    message = runtime_error(lambda: dsf.generate_keys("k"))
    assert message == ("Refusing to overwrite existing keys in k. Choose another directory or remove the old keys "
                       "intentionally.")
    assert os.readlink(keys / name) == target
    assert sorted(p.name for p in keys.iterdir()) == sorted(["existing", "folder", name])
    assert (keys / "existing").read_text() == "not a key\n" and not any((keys / "folder").iterdir())
    assert not (in_tmp / "planted").exists()
    assert capfd.readouterr().out == ""


def test_a_closed_standard_output_is_no_failure_and_a_full_one_raises_oserror(run_python, sources):
    code = """
        import duoscriptforge, os, sys
        {prepare}
        calls = [lambda: duoscriptforge.merge("a.py", "b.js", None),
                 lambda: duoscriptforge.split("out/result.py.js", "back"),
                 lambda: duoscriptforge.generate_keys("{keys}")]
        for call in calls:
            try:
                call()
            except OSError as error:
                sys.stderr.write(f"{{type(error).__name__}} {{error.errno}} {{error.strerror}}\\n")
        sys.stderr.write("done\\n")
    """
    closed = run_python(code.format(prepare="os.close(1)", keys="keys"), sources)
    assert (closed.returncode, closed.stderr) == (0, "done\n")
    assert (sources / "back/result.js").read_text() == "let y = 2\n"
    assert sorted(p.name for p in (sources / "keys").iterdir()) == ["key-info.json", "private.pem", "public.pem"]
    merged = (sources / "out/result.py.js").read_bytes()
    shutil.rmtree(sources / "out")
    shutil.rmtree(sources / "back")

    # As from print: each call raises after its work, and what it wrote is complete.
    full = run_python(code.format(prepare="os.dup2(os.open('/dev/full', os.O_WRONLY), 1)", keys="full-keys"),
                      sources)
    assert full.stderr == "OSError 28 No space left on device\n" * 3 + "done\n"
    assert (sources / "out/result.py.js").read_bytes() == merged
    assert (sources / "back/result.py").read_text() == "x = 1"
    assert (sources / "back/result.js").read_text() == "let y = 2\n"
    assert (sources / "full-keys/private.pem").read_text().startswith("-----BEGIN RSA PRIVATE KEY-----\n")
    assert json.loads((sources / "full-keys/key-info.json").read_text())["files"] == ["private.pem", "public.pem"]


def test_a_full_non_blocking_pipe_as_standard_output_is_waited_on(sources):
    code = textwrap.dedent("""
        import duoscriptforge, os, sys
        os.set_blocking(1, False)
        try:
            while True:
                os.write(1, b"f" * 4096)
        except BlockingIOError:
            pass
        duoscriptforge.merge("a.py", "b.js", None)
        sys.stderr.write("done\\n")
    """)
    child = subprocess.Popen([sys.executable, "-c", code], cwd=sources, env=child_env(), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    try:
        wait_until_blocked(child, POLL)  # the report waits for room
        out, err = child.communicate(timeout=120)
    finally:
        child.kill()
    assert (child.returncode, err) == (0, b"done\n")
    assert out.lstrip(b"f") == b"Merged:\n  out/result.py.js\n"
    assert (sources / "out/result.py.js").read_text().startswith("1 // (lambda: exec(")


@pytest.mark.parametrize("disposition", ["SIG_DFL", "SIG_IGN"], ids=["as-a-shell-leaves-it", "as-python-sets-it"])
@pytest.mark.parametrize("on_thread", [False, True], ids=["main-thread", "other-thread"])
def test_standard_output_a_closed_pipe_is_no_failure(run_python, sources, disposition, on_thread):
    code = f"""
        import duoscriptforge, os, signal, sys, threading
        signal.signal(signal.SIGPIPE, signal.{disposition})
        read, write = os.pipe()
        os.close(read)
        os.dup2(write, 1)

        def calls():
            duoscriptforge.merge("a.py", "b.js", None)
            duoscriptforge.split("out/result.py.js", "back")

        if {on_thread}:
            worker = threading.Thread(target=calls)
            worker.start()
            worker.join()
        else:
            calls()
        signal.pthread_sigmask(signal.SIG_UNBLOCK, [signal.SIGPIPE])  # nothing left pending to end it
        sys.stderr.write("done\\n")
    """
    shown = run_python(code, sources, check=False)
    assert (shown.returncode, shown.stderr) == (0, "done\n")
    assert (sources / "back/result.js").read_text() == "let y = 2\n"
