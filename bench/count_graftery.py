"""Instructions per call of the workshop's operations, counted by callgrind.

Three builds of the workshop run the same statements:

- ``native``: the package's C++ module ``tarsel.vindra.util.graftery``;
- ``python``: its plain-Python twin, ``tests/pygraftery.py``;
- ``cython``: that same file compiled by Cython into a temporary folder;

each on two engines that do nothing:

- ``python``: an engine written in Python, whose methods return None;
- ``native``: ``bench/nullengine.cpp``, the same engine as a small C++
  extension module compiled into the temporary folder.

For each interpreter, operation, workshop and engine, one child process runs
under ``valgrind --tool=callgrind``: it warms the statement up, then runs
``for _ in range(n): <statement>`` once with n = N and once with n = 2N
inside a marked C function, and callgrind collects only inside that function
and writes one profile per run.  The figure is (Ir(2N) - Ir(N)) / N, which
leaves out the process, the imports and the warm-up, and is the same on every
run.  The tables give the ratios native / plain Python and Cython / plain
Python on each engine, then the instruction counts themselves.

Interpreters: every ``--python``; else the paths in the environment variable
``GRAFTERY_BENCH_PYTHONS`` (separated by ``os.pathsep``); else the newest
CPython 3.9 to 3.13 of each minor version under ``pyenv root``; else
``python3``.  Each must have this package installed (``pip install .``) and,
for the Cython column, Cython; a C and a C++ compiler must be on the PATH
(``CC`` and ``CXX`` are honoured).

    python bench/count_graftery.py [--python PY ...] [-j 2] [--json out.json]
"""
import argparse
import concurrent.futures
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import types

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.join(os.path.dirname(HERE), 'tests')

WIDTH = 100          # nodes per layer in connectLayer
OUTPUTS = 50         # outputs in setOutputParams
NODE_ID = 7

# name: (newfactory, statement, N, warm-up calls)
CASES = {
    'addLink': (4, 'w.addLink(1, 2, 3, 4)', 1000, 300),
    'deleteNode': (4, 'w.deleteNode(3, 5)', 1000, 300),
    'setNodeValue': (4, 'w.setNodeValue(2, 3, 0, 0.5)', 1000, 300),
    'setOutputParams': (0, "w.setOutputParams('out', 'TANH')", 40, 300),
    # One call already makes 10,100 engine calls and as many link additions:
    # three calls warm every path up, and 300 would take an hour under
    # callgrind.
    'connectLayer': (4, 'w.connectLayer(2, 1, withBias=1, named=1)', 1, 3),
}
CASE_NOTES = {
    'addLink': 'delegation',
    'deleteNode': 'delegation',
    'setNodeValue': '',
    'setOutputParams': 'record path, %d outputs' % OUTPUTS,
    'connectLayer': '%d x %d, bias, names' % (WIDTH, WIDTH),
}
WORKSHOPS = ('native', 'python', 'cython')
ENGINES = ('python', 'native')
ENGINE_NAMES = {'python': 'engine in Python', 'native': 'do-nothing native engine'}
MARKER = 'bench_region'      # the C function of nullengine.region


# ---------------------------------------------------------------------------
# The child: one workshop, one engine, one statement, under callgrind.

class Node:
    """The one node record that getNodeInfo hands out."""

    __slots__ = ('nodeID', 'style', 'value', 'activation', 'name')

    def __init__(self):
        self.nodeID = NODE_ID
        self.style = 0
        self.value = 0.0
        self.activation = 0
        self.name = ''


class Model:
    """Main model in Python: every edit does nothing."""

    def createLink(self, target, origin, value=0.0, style=0, name=''):
        return None

    def deleteNode(self, layerindex, nodeindex, style=0):
        return None

    def moveNode(self, target, origin, style=0):
        return None

    def mergeNode(self, target, origin, inputs=1, outputs=1):
        return None

    def deleteLayer(self, index, style=0):
        return None

    def isolateInput(self, index, style=0):
        return None

    def setOutputParams(self, name='', activ='', index=-1):
        return None

    def layerLength(self, layer):
        return WIDTH


class Engine:
    """Engine in Python: every edit does nothing, one shared node record."""

    def __init__(self, node, info, nodeNames):
        self.node = node
        self.info = info
        self.nodeNames = nodeNames
        self.mainModel = Model()

    def modifyModel(self, record, code):
        return None

    def getNodeInfo(self, *args, **kwargs):
        return self.node

    def getSynapseInfo(self, *args, **kwargs):
        return None

    def deleteLink(self, target, origin, style=0):
        return None


def activ_index(activ):
    # Does nothing either: the real look-up's own work is the same whichever
    # workshop calls it and would only dilute the ratios.
    return 1


def trivial_record(name):
    def __init__(self, *args, **kwargs):
        pass
    return type(name, (), {'__init__': __init__})


def child(args):
    sys.path.insert(0, args.engine_dir)
    import nullengine
    from tarsel.vindra import vindraconst

    if args.workshop == 'native':
        from tarsel.vindra.util import graftery as mod
    else:
        sys.path.insert(0, args.cython_dir if args.workshop == 'cython' else args.tests_dir)
        import pygraftery as mod
        compiled = not mod.__file__.endswith('.py')
        if compiled != (args.workshop == 'cython'):
            sys.exit('wrong pygraftery for %s: %s' % (args.workshop, mod.__file__))

    # Constants as plain ints in a namespace (getActivIndex does nothing) and
    # trivial record classes, the same objects for every workshop: what
    # differs is the workshop alone.
    consts = {k: v for k, v in vars(vindraconst).items() if type(v) is int}
    C = types.SimpleNamespace(**consts)
    C.getActivIndex = activ_index
    mod.C = C
    for rec in ('LoopData', 'SynapseData', 'NodeData', 'LayerData'):
        setattr(mod, rec, trivial_record(rec))

    info = {C.LAYER_COUNT: 3, C.INPUT_COUNT: 2, C.OUTPUT_COUNT: OUTPUTS}
    for layer in range(-1, 3):
        info[layer, C.II_P_LAYER_LENGTH] = WIDTH
    names = {(layer, i): 'n%d_%d' % (layer, i) for layer in range(-1, 3) for i in range(WIDTH)}
    node = Node()
    if args.engine == 'native':
        model = nullengine.Engine(node, info, names, WIDTH)
        engine = nullengine.Engine(node, info, names, WIDTH, model)
    else:
        engine = Engine(node, info, names)

    factory, stmt, n, warmup = CASES[args.case]
    n = args.n or n
    mod.newfactory = factory
    w = mod.graftery(engine)
    scope = {}
    exec(compile('def body(w, n):\n    for _ in range(n):\n        %s\n' % stmt,
                 '<%s>' % args.case, 'exec'), scope)
    body = scope['body']
    body(w, warmup)
    nullengine.start_instrumentation()
    nullengine.region(body, w, n)
    nullengine.region(body, w, 2 * n)


# ---------------------------------------------------------------------------
# The parent: builds, runs the children, prints the tables.

def ensure_valgrind():
    if shutil.which('valgrind'):
        return
    how = ('valgrind is not installed.  Install it with your package manager, e.g.\n'
           '    apt-get install valgrind      (Debian, Ubuntu)\n'
           '    dnf install valgrind          (Fedora)\n')
    if shutil.which('apt-get') and hasattr(os, 'geteuid') and os.geteuid() == 0:
        print(how + 'Trying apt-get now.', file=sys.stderr)
        subprocess.call(['apt-get', 'update', '-q'])
        subprocess.call(['apt-get', 'install', '-y', '-q', 'valgrind'])
        if shutil.which('valgrind'):
            return
    sys.exit(how)


def version_key(path):
    m = re.search(r'/(\d+)\.(\d+)\.(\d+)/bin/', path)
    return tuple(int(x) for x in m.groups()) if m else (0, 0, 0)


def find_pythons(args):
    if args.python:
        return args.python
    env = os.environ.get('GRAFTERY_BENCH_PYTHONS')
    if env:
        return [p for p in env.split(os.pathsep) if p]
    try:
        root = subprocess.run(['pyenv', 'root'], capture_output=True, text=True,
                              check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        root = ''
    found = []
    for minor in range(9, 14):
        # Release builds only: no free-threaded or debug variants.
        cands = [p for p in glob.glob(os.path.join(root, 'versions', '3.%d.*' % minor,
                                                   'bin', 'python3'))
                 if re.search(r'/3\.%d\.\d+/bin/' % minor, p)] if root else []
        if cands:
            found.append(max(cands, key=version_key))
    return found or ['python3']


PROBE = r'''
import json, sys, sysconfig
out = {"executable": sys.executable, "version": "%d.%d" % sys.version_info[:2],
       "full": sys.version.split()[0], "include": sysconfig.get_paths()["include"],
       "suffix": sysconfig.get_config_var("EXT_SUFFIX")}
try:
    from tarsel.vindra.util import graftery
    out["graftery"] = graftery.__file__
except Exception as e:
    out["graftery"] = None
    out["error"] = repr(e)
try:
    import Cython
    out["cython"] = Cython.__version__
except ImportError:
    out["cython"] = None
print(json.dumps(out))
'''


def probe(python):
    res = subprocess.run([python, '-c', PROBE], capture_output=True, text=True, cwd=HERE)
    if res.returncode:
        sys.exit('cannot run %s:\n%s' % (python, res.stderr))
    return json.loads(res.stdout)


COMMON = os.path.join(os.path.dirname(HERE), 'extensions', 'common')   # compat.hpp


def compile_ext(compiler, flags, source, include, out):
    cmd = compiler.split() + flags + ['-O3', '-DNDEBUG', '-fPIC', '-shared',
                                      '-I', include, '-I', COMMON, source, '-o', out]
    res = subprocess.run(cmd, capture_output=True, text=True)
    if res.returncode:
        sys.exit('compiling %s failed:\n%s\n%s' % (source, ' '.join(cmd), res.stderr))


def build(py, tmp):
    """The do-nothing engine and, when Cython is there, the compiled twin."""
    engine_dir = os.path.join(tmp, 'engine')
    cython_dir = os.path.join(tmp, 'cython')
    os.makedirs(engine_dir)
    os.makedirs(cython_dir)
    compile_ext(os.environ.get('CXX', 'c++'), ['-std=c++17'],
                os.path.join(HERE, 'nullengine.cpp'), py['include'],
                os.path.join(engine_dir, 'nullengine' + py['suffix']))
    # Whether the engine can switch callgrind's instrumentation on late.
    res = subprocess.run([py['executable'], '-c', 'import nullengine; print('
                          'nullengine.start_instrumentation())'], capture_output=True, text=True,
                         cwd=engine_dir)
    py['late_start'] = res.stdout.strip() == 'True'
    if not py['cython']:
        return engine_dir, None
    src = os.path.join(cython_dir, 'pygraftery.py')
    shutil.copyfile(os.path.join(TESTS, 'pygraftery.py'), src)
    res = subprocess.run([py['executable'], '-m', 'cython', '-3', src], capture_output=True,
                         text=True)
    if res.returncode:
        sys.exit('cython failed on %s:\n%s' % (src, res.stderr))
    compile_ext(os.environ.get('CC', 'cc'), ['-fno-strict-aliasing'], src[:-3] + '.c',
                py['include'], os.path.join(cython_dir, 'pygraftery' + py['suffix']))
    os.remove(src)
    return engine_dir, cython_dir


def read_totals(path):
    with open(path) as f:
        for line in f:
            if line.startswith(('totals:', 'summary:')):
                return int(line.split()[1])
    raise ValueError('no totals in ' + path)


def count(py, engine_dir, cython_dir, workshop, engine, case, n, tmp, script):
    out = os.path.join(tmp, 'cg.%s.%s.%s' % (workshop, engine, case))
    cmd = ['valgrind', '--tool=callgrind', '--callgrind-out-file=' + out,
           '--collect-atstart=no', '--toggle-collect=' + MARKER, '--dump-after=' + MARKER]
    if py['late_start']:
        cmd.append('--instr-atstart=no')
    cmd += [py['executable'], script, '--child',
           '--workshop', workshop, '--engine', engine, '--case', case,
           '--engine-dir', engine_dir, '--cython-dir', cython_dir or '', '--tests-dir', TESTS]
    if n:
        cmd += ['--n', str(n)]
    # A fixed, small environment: the child's memory layout follows from
    # it, and the interpreter's type look-up cache is indexed by addresses,
    # so a longer or shorter environment can move a count by hundreds of
    # instructions (seen on 3.13).
    env = {k: os.environ[k] for k in ('PYTHONPATH', 'VALGRIND_LIB') if k in os.environ}
    env['PYTHONHASHSEED'] = '0'
    res = subprocess.run(cmd, capture_output=True, text=True, env=env, cwd=tmp)
    dumps = sorted(glob.glob(out + '.*'), key=lambda p: int(p.rsplit('.', 1)[1]))
    if res.returncode or len(dumps) != 2:
        raise RuntimeError('callgrind run failed (%s %s %s on %s):\n%s' % (
            workshop, engine, case, py['version'], res.stderr[-4000:]))
    ir_n, ir_2n = (read_totals(p) for p in dumps)
    for p in dumps + glob.glob(out):
        os.remove(p)
    n = n or CASES[case][2]
    return (ir_2n - ir_n) / n


def prepare(python, args, tmp_root):
    py = probe(python)
    if not py['graftery']:
        print('skipping %s: tarsel.vindra.util.graftery does not import there (%s);'
              ' install the package into it' % (python, py.get('error')), file=sys.stderr)
        return None
    if not py['cython'] and 'cython' in args.workshops:
        print('%s: no Cython there, no Cython column' % python, file=sys.stderr)
    py['tmp'] = os.path.join(tmp_root, py['version'])
    if 'cython' not in args.workshops:
        py['cython'] = None
    py['engine_dir'], py['cython_dir'] = build(py, py['tmp'])
    if args.instrument_all:
        py['late_start'] = False
    return py


def run_all(args, pythons):
    results = {}
    tmp_root = tempfile.mkdtemp(prefix='count-graftery-')
    # The children run a copy of this script: editing it during a run changes
    # nothing under way.
    script = os.path.join(tmp_root, 'count_graftery_child.py')
    shutil.copyfile(os.path.abspath(__file__), script)
    try:
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            pys = [py for py in pool.map(lambda p: prepare(p, args, tmp_root), pythons) if py]
            futures = {}
            for py in pys:
                # The module's file name only: its folder is this machine's.
                results[py['version']] = {'python': py['full'],
                                          'graftery': os.path.basename(py['graftery']),
                                          'cython': py['cython'], 'counts': {}}
                for engine in args.engines:
                    for case in args.cases:
                        for workshop in args.workshops:
                            if workshop == 'cython' and not py['cython_dir']:
                                continue
                            fut = pool.submit(count, py, py['engine_dir'], py['cython_dir'],
                                              workshop, engine, case, args.n, py['tmp'],
                                              script)
                            futures[fut] = (py, workshop, engine, case)
            for fut in concurrent.futures.as_completed(futures):
                py, workshop, engine, case = futures[fut]
                try:
                    ir = fut.result()
                except RuntimeError as e:
                    for other in futures:
                        other.cancel()
                    sys.exit(str(e))
                results[py['version']]['counts']['%s/%s/%s' % (engine, workshop, case)] = ir
                if args.verbose:
                    print('%s %-7s workshop, %-7s engine, %-16s %12.1f' % (
                        py['version'], workshop, engine, case, ir), file=sys.stderr)
    finally:
        shutil.rmtree(tmp_root, ignore_errors=True)
    return results


def table(title, results, args, cell):
    versions = sorted(results, key=lambda v: tuple(map(int, v.split('.'))))
    lines = ['| %s | %s |' % (title, ' | '.join(versions)),
             '|---|%s' % ('---|' * len(versions))]
    for case in args.cases:
        label = '`%s`' % case + (', ' + CASE_NOTES[case] if CASE_NOTES[case] else '')
        cells = []
        for v in versions:
            try:
                cells.append(cell(results[v]['counts'], case))
            except KeyError:
                cells.append('–')
        lines.append('| %s | %s |' % (label, ' | '.join(cells)))
    return '\n'.join(lines)


def report(results, args):
    out = []
    for engine in args.engines:
        for workshop in args.workshops:
            if workshop == 'python':
                continue
            name = 'native' if workshop == 'native' else 'Cython'
            out.append(table('%s / plain Python, %s' % (name, ENGINE_NAMES[engine]), results, args,
                             lambda c, case, e=engine, w=workshop:
                             '%.2f' % (c['%s/%s/%s' % (e, w, case)] / c['%s/python/%s' % (e, case)])))
    for engine in args.engines:
        for workshop in args.workshops:
            out.append(table('instructions per call: %s workshop, %s' % (workshop, ENGINE_NAMES[engine]),
                             results, args,
                             lambda c, case, e=engine, w=workshop:
                             '{:,.0f}'.format(c['%s/%s/%s' % (e, w, case)])))
    versions = ', '.join(results[v]['python'] + (' (Cython %s)' % results[v]['cython']
                                                  if results[v].get('cython') else '')
                         for v in sorted(results, key=lambda v: tuple(map(int, v.split('.')))))
    return 'Interpreters: %s\n\n%s\n' % (versions, '\n\n'.join(out))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--python', action='append', metavar='PY',
                        help='interpreter to measure (repeatable)')
    parser.add_argument('--case', dest='cases', action='append', choices=list(CASES),
                        help='operation to measure (repeatable; default all)')
    parser.add_argument('--workshop', dest='workshops', action='append', choices=WORKSHOPS)
    parser.add_argument('--engine', dest='engines', action='append', choices=ENGINES)
    parser.add_argument('--n', type=int, default=0, help='override N, the shorter run')
    parser.add_argument('-j', '--jobs', type=int, default=1, help='callgrind runs at once')
    parser.add_argument('--json', metavar='FILE', help='also write the counts there')
    parser.add_argument('--report', nargs='+', metavar='JSON',
                        help='run nothing: print the tables of counts written by --json '
                             '(later files override earlier ones)')
    parser.add_argument('--instrument-all', action='store_true',
                        help='instrument from the start (slower; the counts are the same)')
    parser.add_argument('-v', '--verbose', action='store_true', help='each count as it comes')
    parser.add_argument('--child', action='store_true', help=argparse.SUPPRESS)
    parser.add_argument('--engine-dir', help=argparse.SUPPRESS)
    parser.add_argument('--cython-dir', help=argparse.SUPPRESS)
    parser.add_argument('--tests-dir', default=TESTS, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        args.workshop, = args.workshops
        args.engine, = args.engines
        args.case, = args.cases
        return child(args)
    args.cases = args.cases or list(CASES)
    # Without 'python', the denominator of every ratio, the tables show
    # counts only, unless --report merges saved plain-Python counts in.
    args.workshops = args.workshops or list(WORKSHOPS)
    args.engines = args.engines or list(ENGINES)
    if args.report:
        results = {}
        for path in args.report:
            with open(path) as f:
                for version, data in json.load(f).items():
                    counts = results.setdefault(version, data)['counts']
                    counts.update(data['counts'])
                    results[version].update({k: v for k, v in data.items()
                                             if k != 'counts' and v is not None},
                                            counts=counts)
        print(report(results, args))
        return
    ensure_valgrind()
    results = run_all(args, find_pythons(args))
    if not results:
        sys.exit('no interpreter to measure')
    if args.json:
        with open(args.json, 'w') as f:
            json.dump(results, f, indent=1, sort_keys=True)
    print(report(results, args))


if __name__ == '__main__':
    main()
