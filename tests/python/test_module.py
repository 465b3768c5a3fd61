"""The module's surface: registration, argument binding and conversion, engine failures."""

import ctypes
import gc
import importlib.util
import inspect
import pathlib
import sys
import sysconfig

import pytest

import duoscriptforge as dsf


def test_module_registers_three_functions_in_order():
    assert dsf.__all__ == ["merge", "split", "generate_keys"]
    assert dsf.__doc__ == ""
    for name in dsf.__all__:
        function = getattr(dsf, name)
        assert function.__name__ == name
        assert function.__self__ is None  # static methods carry no self
        assert function.__module__ == "duoscriptforge"
        assert function.__doc__ is None
    assert dsf.merge.__text_signature__ == "(python_file, node_file, output)"
    assert dsf.split.__text_signature__ == "(merged_file, output)"
    assert dsf.generate_keys.__text_signature__ == "(output=None, private_name=None, public_name=None)"
    assert str(inspect.signature(dsf.generate_keys)) == "(output=None, private_name=None, public_name=None)"


EXEC_MODULE = """
    import importlib.util, types
    spec = importlib.util.find_spec("duoscriptforge")
    module = importlib.util.module_from_spec(spec)
    {setup}
    try:
        spec.loader.exec_module(module)
    except Exception as error:
        print(f"{{type(error).__name__}}: {{error}}")
    names = module.__dict__.get("__all__")
    print(type(names).__name__, names, [n for n in ("merge", "split", "generate_keys") if n in module.__dict__])
"""


class_with = "class Odd(types.ModuleType):\n    {}\nmodule.__class__ = Odd".format


@pytest.mark.parametrize(
    "setup, shown",
    [
        ("pass", "list ['merge', 'split', 'generate_keys'] ['merge', 'split', 'generate_keys']\n"),
        ("module.__all__ = ['x']", "list ['x', 'merge', 'split', 'generate_keys'] ['merge', 'split', 'generate_keys']\n"),
        ("class Names(list): pass\nmodule.__all__ = Names(['x'])",
         "Names ['x', 'merge', 'split', 'generate_keys'] ['merge', 'split', 'generate_keys']\n"),
        ("module.__all__ = ('x',)", "TypeError: 'tuple' object is not an instance of 'list'\ntuple ('x',) []\n"),
        ("module.__all__ = None", "TypeError: 'None' is not an instance of 'list'\nNoneType None []\n"),
        (class_with("__all__ = property(lambda self: {}['gone'])"), "KeyError: 'gone'\nNoneType None []\n"),
        (class_with("def __setattr__(self, name, value):\n        if name == '__all__': raise PermissionError(name)\n"
                    "        super().__setattr__(name, value)"),
         "PermissionError: __all__\nNoneType None []\n"),
        (class_with("def __setattr__(self, name, value):\n        if name == 'split': raise PermissionError(name)\n"
                    "        super().__setattr__(name, value)"),
         "PermissionError: split\nlist ['merge', 'split'] ['merge']\n"),
        ("del module.__name__", "SystemError: nameless module\nNoneType None []\n"),
    ],
    ids=["fresh", "list", "list-subclass", "tuple", "none", "reading-fails", "setting-all-fails", "binding-fails",
         "nameless"],
)
def test_exec_creates_or_extends_all_and_fails_with_the_exception_met(run_python, tmp_path, setup, shown):
    code = EXEC_MODULE.format(setup=setup.replace("\n", "\n    "))
    assert run_python(code, tmp_path).stdout == shown


@pytest.mark.skipif(bool(sysconfig.get_config_var("Py_GIL_DISABLED")), reason="object header of the GIL build")
def test_definition_and_exec_refusing_what_is_not_a_module():
    class Slot(ctypes.Structure):
        _fields_ = [("slot", ctypes.c_int), ("value", ctypes.c_void_p)]

    class Definition(ctypes.Structure):
        _fields_ = [("ob_refcnt", ctypes.c_ssize_t), ("ob_type", ctypes.c_void_p), ("m_init", ctypes.c_void_p),
                    ("m_index", ctypes.c_ssize_t), ("m_copy", ctypes.c_void_p), ("m_name", ctypes.c_char_p),
                    ("m_doc", ctypes.c_char_p), ("m_size", ctypes.c_ssize_t), ("m_methods", ctypes.c_void_p),
                    ("m_slots", ctypes.POINTER(Slot)), ("m_traverse", ctypes.c_void_p), ("m_clear", ctypes.c_void_p),
                    ("m_free", ctypes.c_void_p)]

    init = ctypes.PyDLL(dsf.__file__).PyInit_duoscriptforge
    init.restype = ctypes.POINTER(Definition)
    definition = init().contents
    assert (definition.m_name, definition.m_doc, definition.m_size, definition.m_methods) == (b"duoscriptforge", b"", 0, None)
    assert (definition.m_traverse, definition.m_clear, definition.m_free) == (None, None, None)
    slots = [(definition.m_slots[i].slot, definition.m_slots[i].value) for i in range(3)]
    py_mod_exec, py_mod_gil, py_mod_gil_not_used = 2, 4, 1
    assert [slot for slot, _ in slots] == [py_mod_exec, py_mod_gil, 0]
    assert (slots[1][1], slots[2][1]) == (py_mod_gil_not_used, None)

    exec_object = ctypes.PYFUNCTYPE(ctypes.c_int, ctypes.py_object)(slots[0][1])
    exec_pointer = ctypes.PYFUNCTYPE(ctypes.c_int, ctypes.c_void_p)(slots[0][1])
    with pytest.raises(TypeError, match=r"^'dict' object is not an instance of 'module'$"):
        exec_object({})
    with pytest.raises(TypeError, match=r"^'None' is not an instance of 'module'$"):
        exec_object(None)
    with pytest.raises(SystemError, match=r"^attempted to fetch exception but none was set$"):
        exec_pointer(None)


class Shown(str):
    """A keyword name that str() renders differently."""

    def __str__(self):
        return "shown"


class Unnamed:
    """A type whose name has no UTF-8 form."""


Unnamed.__qualname__ = "\udc80"


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: dsf.merge("a.py", "b.js"), "merge() missing 1 required positional argument: 'output'"),
        (lambda: dsf.merge("a.py"), "merge() missing 2 required positional arguments: 'node_file' and 'output'"),
        (lambda: dsf.merge(), "merge() missing 3 required positional arguments: 'python_file', 'node_file', and 'output'"),
        (lambda: dsf.split(), "split() missing 2 required positional arguments: 'merged_file' and 'output'"),
        (lambda: dsf.merge(1, 2, 3, 4, bogus=1), "merge() takes 3 positional arguments but 4 were given"),
        (lambda: dsf.split(1, 2, 3), "split() takes 2 positional arguments but 3 were given"),
        (lambda: dsf.generate_keys(1, 2, 3, 4), "generate_keys() takes from 0 to 3 positional arguments but 4 were given"),
        (lambda: dsf.merge("a", python_file="a"), "merge() got multiple values for argument 'python_file'"),
        (lambda: dsf.merge("a", bogus=1), "merge() got an unexpected keyword argument 'bogus'"),
        (lambda: dsf.merge("a", output=None, output_=1), "merge() got an unexpected keyword argument 'output_'"),
        (lambda: dsf.split("m", output=None, merged_file="m"), "split() got multiple values for argument 'merged_file'"),
        (lambda: dsf.generate_keys(**{"\udcff": 1}), "generate_keys() got an unexpected keyword argument '\udcff'"),
        (lambda: dsf.split(**{Shown("bogus"): 1}), "split() got an unexpected keyword argument 'shown'"),
        (lambda: dsf.split("m", **{Shown("merged_file"): 1}), "split() got multiple values for argument 'merged_file'"),
    ],
)
def test_binding_failures(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == message
    assert not getattr(raised.value, "__notes__", None)


@pytest.mark.parametrize(
    "call, error, message, parameter",
    [
        (lambda: dsf.merge(pathlib.Path("a.py"), "b.js", None), TypeError, "'PosixPath' object is not an instance of 'str'", "python_file"),
        (lambda: dsf.merge(b"a.py", "b.js", None), TypeError, "'bytes' object is not an instance of 'str'", "python_file"),
        (lambda: dsf.merge("a.py", None, None), TypeError, "'None' is not an instance of 'str'", "node_file"),
        (lambda: dsf.split(None, None), TypeError, "'None' is not an instance of 'str'", "merged_file"),
        (lambda: dsf.split("m", 7), TypeError, "'int' object is not an instance of 'str'", "output"),
        (lambda: dsf.generate_keys("k", private_name=1.5), TypeError, "'float' object is not an instance of 'str'", "private_name"),
        (lambda: dsf.merge(Unnamed(), "b.js", None), TypeError, "'<failed to extract type name>' object is not an instance of 'str'", "python_file"),
        (lambda: dsf.merge("a\udc80.py", "b.js", None), UnicodeEncodeError, None, "python_file"),
    ],
)
def test_conversion_failures_carry_a_note(call, error, message, parameter):
    with pytest.raises(error) as raised:
        call()
    if message is not None:
        assert str(raised.value) == message
    assert raised.value.__notes__ == [f"while processing '{parameter}'"]


def test_engine_failures_become_runtime_errors_with_the_bare_message(in_tmp):
    class Text(str):
        pass

    with pytest.raises(RuntimeError) as raised:
        dsf.merge(Text("missing.py"), "b.js", None)
    assert raised.value.args == ("missing.py does not exist.",)

    (in_tmp / "a.py").write_text("x = 1\n")
    (in_tmp / "b.ts").write_text("let y = 2\n")
    with pytest.raises(RuntimeError, match=r"^Unsupported input combination \(\.py \+ \.py\)\.$"):
        dsf.merge("a.py", "a.py", None)
    (in_tmp / "bad.py.js").write_text("not merged\n")
    with pytest.raises(RuntimeError) as raised:
        dsf.split("bad.py.js", None)
    assert raised.value.args == ("Invalid merged file.",)
    with pytest.raises(RuntimeError) as raised:
        dsf.merge("a.py", "b.ts", "out\0put")
    assert raised.value.args == ("file name contained an unexpected NUL byte",)
    with pytest.raises(RuntimeError) as raised:
        dsf.generate_keys(private_name="")
    assert raised.value.args == ("Key filenames must be filenames only; directories are configured with --output.",)
    assert not (in_tmp / "keys").exists()

    # An empty output is the current folder, not the default "keys".
    (in_tmp / "public.pem").write_text("")
    with pytest.raises(RuntimeError) as raised:
        dsf.generate_keys("")
    assert raised.value.args == ("Refusing to overwrite existing keys in . Choose another directory or remove the old keys intentionally.",)
    # A later argument that fails to convert stops the call before the engine makes its folder.
    with pytest.raises(TypeError):
        dsf.generate_keys("made", b"private.pem")
    assert not (in_tmp / "made").exists()


def test_generate_keys_defaults_write_a_4096_bit_pair_once(in_tmp, capfd):
    dsf.generate_keys()
    assert capfd.readouterr().out == "Generated keys:\n  RSA-4096\n  keys/private.pem\n  keys/public.pem\n"
    assert (in_tmp / "keys/public.pem").stat().st_size == 775
    assert (in_tmp / "keys/private.pem").read_text().startswith("-----BEGIN RSA PRIVATE KEY-----\n")
    assert (in_tmp / "keys/private.pem").stat().st_mode & 0o777 == 0o600
    assert '"size": 4096' in (in_tmp / "keys/key-info.json").read_text()

    with pytest.raises(RuntimeError) as raised:
        dsf.generate_keys(None, None, None)
    assert raised.value.args == ("Refusing to overwrite existing keys in keys. Choose another directory or remove the old keys intentionally.",)
    assert capfd.readouterr().out == ""


def fresh_module(all_names):
    spec = importlib.util.find_spec("duoscriptforge")
    module = importlib.util.module_from_spec(spec)
    if all_names is not None:
        module.__all__ = all_names
    spec.loader.exec_module(module)


@pytest.mark.parametrize(
    "call",
    [
        lambda: dsf.merge("a.py"),
        lambda: dsf.split(1, 2, 3),
        lambda: dsf.split("m", bogus=1),
        lambda: dsf.split("m", merged_file="m"),
        lambda: dsf.merge(b"a.py", "b.js", None),
        lambda: dsf.merge(Unnamed(), "b.js", None),
        lambda: dsf.split("m\udc80", None),
        lambda: dsf.generate_keys("k", None, 1),
        lambda: dsf.split("missing.py.js", None),
        lambda: dsf.split("m.py.js", "back"),
        lambda: fresh_module(None),
        lambda: fresh_module(["x"]),
        lambda: fresh_module(("x",)),
    ],
    ids=["missing", "surplus", "unexpected", "doubled", "bytes", "unnamed", "surrogate", "late-conversion",
         "engine-failure", "success", "exec", "exec-extending", "exec-failing"],
)
def test_no_reference_is_kept_on_any_path(in_tmp, capfd, call):
    (in_tmp / "m.py.js").write_text('1 // (lambda: exec("""x = 1""", globals()) or 1)()\nlambda: eval("let y = 2;\\n")')

    def calls(count):
        for _ in range(count):
            try:
                call()
            except (TypeError, UnicodeEncodeError, RuntimeError):
                pass

    # A reference kept on the path leaves at least one block per call behind; the first round
    # fills the interpreter's caches.
    calls(2000)
    gc.collect()
    before = sys.getallocatedblocks()
    calls(2000)
    gc.collect()
    assert sys.getallocatedblocks() - before < 1000
    capfd.readouterr()
