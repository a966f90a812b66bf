"""The type stubs beside the module describe the module: the same names, members and parameters."""

import ast
import re
from pathlib import Path

import pytest

import ptex

STUB = Path(ptex.__file__).with_name("ptex.pyi")


def stub_tree():
    assert STUB.exists(), f"no stubs beside the module: {STUB}"
    return ast.parse(STUB.read_text())


def public(names):
    return {n for n in names if not n.startswith("_")}


def stub_classes():
    return {node.name: node for node in stub_tree().body if isinstance(node, ast.ClassDef)}


def stub_functions(body):
    return {node.name: node for node in body if isinstance(node, ast.FunctionDef)}


def stub_members(cls):
    names = set()
    for node in cls.body:
        if isinstance(node, ast.FunctionDef):
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            names.add(node.target.id)
        elif isinstance(node, ast.Assign):
            names.update(t.id for t in node.targets)
    return names


def test_top_level_names_agree():
    stub = set()
    for node in stub_tree().body:
        if isinstance(node, (ast.ClassDef, ast.FunctionDef)):
            stub.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            stub.add(node.target.id)
        elif isinstance(node, ast.Assign):
            stub.update(t.id for t in node.targets)
    module = public(dir(ptex)) | {"__version__", "_live_objects"}
    assert public(stub) | {"__version__", "_live_objects"} == module


@pytest.mark.parametrize("name", sorted(stub_classes()))
def test_class_members_agree(name):
    cls = getattr(ptex, name)
    members = public(stub_members(stub_classes()[name]))
    if name == "Mesh":
        assert tuple(members) and set(cls._fields) == members
        return
    if issubclass(cls, Exception):
        return
    actual = {n for n in public(vars(cls)) if n not in ("name", "value")}
    if hasattr(cls, "__members__"):  # an enum: its members and nothing else
        assert set(cls.__members__) == members
        return
    assert actual == members


def signature_names(doc):
    """Parameter names of a pybind11 signature line, with '*' where keyword-only ones start."""
    line = doc.splitlines()[0]
    inside = line[line.index("(") + 1:line.rindex(")")]
    names = [star or name for star, name in
             re.findall(r"(?:^|, )(?:(\*)(?=, )|(\w+): )", inside)]
    return [n for n in names if n != "self"]


def stub_signature(node):
    names = [a.arg for a in node.args.args if a.arg != "self"]
    if node.args.kwonlyargs:
        names += ["*"] + [a.arg for a in node.args.kwonlyargs]
    return names


def callables():
    tree = stub_tree()
    for name, node in stub_functions(tree.body).items():
        if not name.startswith("_"):
            yield name, getattr(ptex, name), node
    for cname, cls in stub_classes().items():
        for name, node in stub_functions(cls.body).items():
            target = getattr(ptex, cname)
            if name.startswith("__") and name != "__init__":
                continue
            if isinstance(vars(target).get(name), property) or not hasattr(target, name):
                continue
            if not (getattr(target, name).__doc__ or "").startswith(name):
                continue  # not a pybind11 function (the enums' and the tuple's own)
            yield f"{cname}.{name}", getattr(target, name), node


CALLABLES = list(callables())


@pytest.mark.parametrize("name,function,node", CALLABLES, ids=[c[0] for c in CALLABLES])
def test_parameters_agree(name, function, node):
    assert signature_names(function.__doc__) == stub_signature(node), name
