"""The module's surface: registration, argument binding and conversion, engine failures."""

import inspect
import pathlib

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


def test_exec_extends_an_existing_all_and_refuses_one_that_is_not_a_list(run_python, tmp_path):
    code = """
        import importlib.machinery, importlib.util, sys
        spec = importlib.util.find_spec("duoscriptforge")
        module = importlib.util.module_from_spec(spec)
        module.__all__ = {initial}
        try:
            spec.loader.exec_module(module)
            print(module.__all__)
        except TypeError as error:
            print("TypeError:", error)
    """
    extended = run_python(code.format(initial='["x"]'), tmp_path).stdout
    assert extended == "['x', 'merge', 'split', 'generate_keys']\n"
    refused = run_python(code.format(initial='("x",)'), tmp_path).stdout
    assert refused == "TypeError: 'tuple' object is not an instance of 'list'\n"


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
