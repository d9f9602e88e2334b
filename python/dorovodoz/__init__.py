"""Trace files, plate documents and RDML files, read by the library's own
readers.

    import dorovodoz
    with dorovodoz.TraceFile("run1.fsa") as trace:
        for entry in trace.entries():
            value = trace.get(entry.name, entry.number)
        channels = trace.channels()          # one row per dye, int16

Values come by element type: numpy arrays for numbers (host order),
``str`` for characters (UTF-8 when valid throughout, else
Windows-1252), ``datetime.date`` and
``datetime.time`` for dates and times, ``bytes`` for the rest. A failure
raises :class:`Error` with the library's status code and its name
(:func:`error_name`). Paths may be ``str``, ``bytes`` or path objects.
"""

from __future__ import annotations

import operator
import os
from collections import namedtuple
from collections.abc import Mapping
from dataclasses import dataclass, field
from typing import Any, Iterable, List, Optional, Tuple, Union

import numpy

from . import _core
from ._core import compress_short_array, pseudo_inverse, status_name, status_text

__all__ = [
    "Error", "SheetError", "Entry", "TraceFile", "dump", "convert", "ConvertResult", "Summary", "PlateDocument", "PlateHeader", "Well", "DetectorTask", "Detector",
    "Marker", "BackgroundCalibration", "CalibratedWell", "compress_short_array", "CXErr", "error_name", "Sizing",
    "PEAK_DTYPE", "make_plate", "Amplification", "analyse_qpcr", "analyse_melt", "relative_quantities", "genotypes",
    "pseudo_inverse", "status_text", "status_name",
]

# The name of a status code, from the library's one table of them: its own
# codes (TDERR_NOT_FOUND, QDX_READ_FAILED, ...) and the system's error
# numbers (ENOENT, ...), the codes Error carries. The instrument software's
# error values are another space of numbers: CXErr(id).name names them.
error_name = status_name


class Error(Exception):
    """A failure of the library: ``code`` is its status code, ``name`` the
    code's name; the message says what failed and why."""

    def __init__(self, message: str, code: int):
        super().__init__(message)
        self.code = code
        self.name = error_name(code)


class SheetError(Error, ValueError):
    """A faulty row of the rows :func:`make_plate` takes: ``row`` is its
    place among them (from 0, as ``iloc`` counts; None for a fault of the
    columns, or of no row), ``column`` the column concerned (None when
    none is). Its code is EINVAL; being a ValueError too, it is caught as
    one."""

    def __init__(self, message: str, code: int, row: Optional[int] = None, column: Optional[str] = None):
        super().__init__(message, code)
        self.row = row
        self.column = column


Entry = namedtuple("Entry", "name number type count size")
Entry.__doc__ = "A directory entry: tag name, tag number, element type, element count and data size in bytes."


# The fields of a peak, as in the peak table tracelet --peaks writes. A
# size or a ladder length that is missing is NaN; flags are comma-separated.
PEAK_DTYPE = numpy.dtype([("dye", "i4"), ("dye_name", "O"), ("scan", "f8"), ("size_bp", "f8"), ("height", "f8"),
                          ("area", "f8"), ("width", "f8"), ("ladder_bp", "f8"), ("flags", "O")])

StandardArg = Union[None, str, bytes, "os.PathLike[str]", Iterable[float]]


def _standard(standard: StandardArg) -> Any:
    if isinstance(standard, os.PathLike):
        return os.fsencode(standard)
    return standard


class Sizing:
    """The fragment sizing of a trace file: the size standard matched to the
    peaks of its dye and every peak sized from it. ``ok`` is False when the
    ladder was not found (``failure`` says how far it got); the peaks are
    then unsized. Called with scans (a number or an array), it gives their
    sizes in bp (NaN outside the matched ladder)."""

    def __init__(self, native: Any):
        self._native = native
        self.ok: bool = native.ok
        self.failure: str = native.failure
        self.standard: str = native.standard
        self.standard_dye: int = native.standard_dye
        self.method: str = native.method
        self.fragments: int = native.fragments
        self.matched: int = native.matched
        self.quality: float = native.quality
        columns = native._peak_columns()
        self.peaks = numpy.empty(len(columns["dye"]), dtype=PEAK_DTYPE)
        for name in PEAK_DTYPE.names:
            self.peaks[name] = columns[name]
        self.matches = numpy.array(native._matches(), dtype=[("fragment", "i4"), ("bp", "f8"), ("scan", "f8"),
                                                             ("peak", "i4")])

    @property
    def matched_text(self) -> str:
        """``"14 of 16"``: ladder fragments matched of the standard's."""
        return f"{self.matched} of {self.fragments}"

    def __call__(self, scans: Any) -> Any:
        scalar = numpy.ndim(scans) == 0
        sizes = self._native.bp(numpy.atleast_1d(numpy.asarray(scans, dtype=float)).ravel())
        return float(sizes[0]) if scalar else sizes.reshape(numpy.shape(scans))

    def __repr__(self) -> str:
        state = f"quality {self.quality:.3f}" if self.ok else f"failed: {self.failure}"
        return f"Sizing({self.standard}, dye {self.standard_dye}, {self.matched_text}, {state})"


class TraceFile(_core.TraceFile):
    """A trace file open for reading; a context manager that closes it."""

    def __init__(self, path: Union[str, bytes, "os.PathLike[str]"]):
        super().__init__(os.fsencode(path))

    def size(self, standard: StandardArg = None, standard_dye: Optional[int] = None,
             method: str = "local_southern", *, min_height: Optional[float] = None,
             min_fraction: Optional[float] = None, min_quality: Optional[float] = None) -> Sizing:
        """Sizes the fragments: finds the peaks of every dye, matches the size
        standard (a built-in name such as "ladder600-36", a file of lengths,
        or the lengths themselves; None: "ladder500-16") to the peaks of its
        dye (None: the file's last), and sizes every peak ("local_southern"
        or "cubic"). ``min_height``, ``min_fraction`` and ``min_quality``
        are tracelet's --peak-height, --peak-fraction and --min-quality
        (None: their defaults). A file that cannot be read raises
        :class:`Error`; a ladder not found gives a Sizing whose ``ok`` is
        False."""
        return Sizing(_core._size(os.fsencode(self.path), standard=_standard(standard),
                                  standard_dye=standard_dye or 0, method=method, min_height=min_height,
                                  min_fraction=min_fraction, min_quality=min_quality))

    def peaks(self, dye: Optional[int] = None, **sizing: Any) -> numpy.ndarray:
        """The peaks (of one dye, or of all ordered by dye and scan) as a
        structured array of PEAK_DTYPE, sized as :meth:`size` sizes them
        (with its keyword arguments)."""
        found = self.size(**sizing).peaks
        return found if dye is None else found[found["dye"] == dye]

    def entries(self) -> List[Entry]:
        """The directory entries, in directory order."""
        return self._entries(Entry)

    def items(self) -> List[Tuple[Entry, Any]]:
        """Every entry with its value, in directory order: what a loop of
        get() over entries() gives, in one call."""
        return self._items(Entry)

    def __enter__(self) -> "TraceFile":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"TraceFile({self.path!r}{', closed' if self.closed else ''})"


@dataclass
class PlateHeader:
    magic: str
    version: Tuple[int, int]
    assay_type: str
    run_type: str
    plate_code: str
    rows: int
    columns: int
    well_count: int
    barcode: str
    instrument_type: str
    acquisition_status: str
    thermocycle_offset: int
    acquisition_data_offset: int
    assay_kind: int


@dataclass
class DetectorTask:
    detector: str
    task: str
    quantity: float
    use: bool


@dataclass
class Well:
    row: int
    column: int
    in_use: bool
    name: str
    description: str
    tasks: List[DetectorTask] = field(default_factory=list)

    @property
    def label(self) -> str:
        """The well's name on the plate: A1, B12, ..."""
        letters, r = "", self.row + 1
        while r > 0:
            letters = chr(ord("A") + (r - 1) % 26) + letters
            r = (r - 1) // 26
        return f"{letters}{self.column + 1}"


@dataclass
class Detector:
    name: str
    reporter: str
    quencher: str
    description: str
    comment: str
    owner: str
    locus: str
    color: Tuple[int, int, int]
    created: int
    modified: int
    start_baseline: int
    end_baseline: int
    threshold: float
    auto_ct_quality: int
    auto_baseline: int
    auto_threshold: int


@dataclass
class Marker:
    name: str
    allele_x: str
    allele_y: str
    description: str
    comment: str
    color: Tuple[int, int, int]
    created: int
    modified: int
    owner: str
    cv: float
    auto_ct: bool
    cluster: bool


@dataclass
class CalibratedWell:
    index: int
    position: Tuple[int, int]
    constant: int
    label: str
    spectra: "numpy.ndarray"  # noqa: F821 (float32)


@dataclass
class BackgroundCalibration:
    code: str
    version: int
    channel_count: int
    exposure_time: int
    wells: List[CalibratedWell] = field(default_factory=list)


class PlateDocument:
    """A plate document read whole: its header, wells, detectors, markers,
    required dyes (None when it has no list of them) and background
    calibration (None when it has none). A file that does not open raises
    :class:`Error` with the system's error number (ENOENT, ...); one that
    is no plate document or is not whole (cut inside its header or an item,
    a damaged list) raises it with QDX_READ_FAILED or QDX_BAD_ITEM and says
    what is wrong."""

    def __init__(self, path: Union[str, bytes, "os.PathLike[str]"]):
        self._file = os.fsencode(path)
        d = _core._load_plate(self._file)
        self.path: str = d["path"]
        self.header = PlateHeader(**d["header"])
        self.wells: List[Well] = [
            Well(**{**w, "tasks": [DetectorTask(**t) for t in w["tasks"]]}) for w in d["wells"]
        ]
        self.detectors: List[Detector] = [Detector(**r) for r in d["detectors"]]
        self.markers: List[Marker] = [Marker(**r) for r in d["markers"]]
        self.required_dyes: Optional[List[str]] = d["required_dyes"]
        b = d["background"]
        self.background: Optional[BackgroundCalibration] = (
            None if b is None else
            BackgroundCalibration(**{**b, "wells": [CalibratedWell(**w) for w in b["wells"]]})
        )
        self.item_count: int = d["item_count"]

    def amplification(self) -> "Amplification":
        """The raw readings of the document's amplification stage,
        multicomponented against its own calibration (see docs/qpcr.md):
        numpy arrays of wells x cycles x channels (``raw``) and wells x
        cycles x dyes (``amounts``, the background removed, and ``rn``, each
        dye's amount relative to the passive reference), with the cycle
        numbers, the dyes' names, the passive reference and each well's
        flags. A template (no raw readings), a document without calibration
        or with a dye matrix that cannot be solved raises :class:`Error`
        (EINVAL) saying so."""
        return Amplification(**_core._plate_amplification(self._file))

    def to_rdml(self, path: Union[str, bytes, "os.PathLike[str]"]) -> List[str]:
        """Writes the document's setup as an RDML 1.3 file (what tracelet
        --rdml writes), whole or not at all, and returns the remarks (ids
        made unique, one line each). A document that cannot be read whole,
        or has no plate setup, raises :class:`Error`, and so does a path
        that is the document itself (by any name: EINVAL, nothing
        written)."""
        return _core._to_rdml(self._file, os.fsencode(path))

    def __repr__(self) -> str:
        return (f"PlateDocument({self.path!r}, {self.header.well_count} wells, {len(self.detectors)} detectors, "
                f"{len(self.markers)} markers)")


@dataclass
class Amplification:
    """A plate document's amplification readings (:meth:`PlateDocument.amplification`).
    Wells are the plate's, row by row; a well no reading holds has zeros
    and ``read`` False. ``well_flags`` are words ("poor_fit",
    "saturated"), empty for none."""

    stage: int
    cycles: numpy.ndarray
    channels: int
    dyes: List[str]
    passive_reference: str
    raw: numpy.ndarray
    amounts: numpy.ndarray
    rn: numpy.ndarray
    well_flags: List[str]
    read: List[bool]


# The fields of the rows of analyse_qpcr, as tracelet --cq writes BASE.cq.tsv;
# the texts' widths are those of the longest.
_QPCR_TEXTS = ("run", "well", "sample", "sample_type", "target", "dye")
_QPCR_NUMBERS = ("quantity", "cq", "efficiency", "n0")
_QPCR_AFTER = ("threshold", "quantity_estimate", "cq_mean", "cq_sd")


def _qpcr_settings(baseline: Any, threshold: Any) -> dict:
    """baseline None (as stored), "auto", (start, end) or "START-END";
    threshold None (as stored), "auto" or a number above 0."""
    settings = {"baseline": 0, "start": 0, "end": 0, "threshold": 0, "value": 0.0}
    if isinstance(baseline, str) and baseline != "auto":
        parts = baseline.split("-")
        if len(parts) != 2 or not all(p.isdigit() for p in parts):
            raise ValueError(f"baseline is None, 'auto', (start, end) or 'START-END', not {baseline!r}")
        baseline = (int(parts[0]), int(parts[1]))
    if baseline == "auto":
        settings["baseline"] = 1
    elif baseline is not None:
        try:
            start, end = (operator.index(v) for v in baseline)
        except (TypeError, ValueError):
            raise ValueError(f"baseline is None, 'auto', (start, end) or 'START-END', not {baseline!r}") from None
        if not 1 <= start < end <= 1000000:
            raise ValueError(f"the baseline's cycles start at 1 and its start comes before its end, not {baseline!r}")
        settings.update(baseline=2, start=start, end=end)
    if isinstance(threshold, str) and threshold == "auto":
        settings["threshold"] = 1
    elif threshold is not None:
        if isinstance(threshold, (str, bool)) or not isinstance(threshold, (int, float)) or not (
                0 < threshold < float("inf")):
            raise ValueError(f"threshold is None, 'auto' or a number above 0, not {threshold!r}")
        settings.update(threshold=2, value=float(threshold))
    return settings


def analyse_qpcr(path: Union[str, bytes, "os.PathLike[str]"], baseline: Any = None,
                 threshold: Any = None) -> numpy.ndarray:
    """The qPCR analysis of a plate document's raw readings or an RDML
    file's curves (known by content), as ``tracelet --cq`` makes it: one
    row per well and target, with the columns of BASE.cq.tsv, as a numpy
    structured array (``pandas.DataFrame(rows)`` takes it). Numbers that a
    row does not have are NaN; ``flags`` holds the words. ``baseline`` is
    None (each detector's own, automatic for RDML), "auto", or the cycles
    (start, end) or "START-END"; ``threshold`` None, "auto" or a value. A
    file that cannot be read or analysed raises :class:`Error` with the
    words of the failure (a template: "no raw readings: a template")."""
    settings = _qpcr_settings(baseline, threshold)
    c = _core._analyse_qpcr(os.fsencode(path), **settings)
    n = len(c["run"])

    def width(name: str) -> str:
        return f"U{max([1] + [len(v) for v in c[name]])}"

    dtype = ([(name, width(name)) for name in _QPCR_TEXTS] + [(name, "f8") for name in _QPCR_NUMBERS] +
             [("baseline_start", "i4"), ("baseline_end", "i4")] + [(name, "f8") for name in _QPCR_AFTER] +
             [("flags", width("flags"))])
    rows = numpy.zeros(n, dtype=dtype)
    for name, _ in dtype:
        rows[name] = c[name]
    return rows


# The fields of the rows of analyse_melt, as tracelet --melt writes
# BASE.melt.tsv, and of relative_quantities, as tracelet --rq writes
# BASE.rq.tsv.
_MELT_NUMBERS = ("tm", "height", "width", "share")
_RQ_TEXTS = ("sample", "target", "reference", "calibrator")
_RQ_NUMBERS = ("efficiency", "dcq", "ddcq", "rq", "rq_low", "rq_high")


def _rows(c: dict, fields: list) -> numpy.ndarray:
    """A numpy structured array of columns: text fields ("U") as wide as
    their longest value."""
    n = len(c[fields[0][0]])
    dtype = [(name, f"U{max([1] + [len(v) for v in c[name]])}" if kind == "U" else kind) for name, kind in fields]
    rows = numpy.zeros(n, dtype=dtype)
    for name, _ in dtype:
        rows[name] = c[name]
    return rows


def analyse_melt(path: Union[str, bytes, "os.PathLike[str]"]) -> numpy.ndarray:
    """The melt curve analysis of a plate document's melt readings or an
    RDML file's melt data points (known by content), as ``tracelet --melt``
    makes it: one row per peak (``peak`` 1 the main, tallest one) with the
    columns of BASE.melt.tsv, as a numpy structured array; a curve without
    a peak has one row with ``peak`` 0 and NaN for its numbers. ``flags``
    holds the curve's words ("several_products,primer_dimer"). A file that
    cannot be read, or has no melt curves, raises :class:`Error`."""
    c = _core._analyse_melt(os.fsencode(path))
    return _rows(c, [("run", "U"), ("well", "U"), ("sample", "U"), ("target", "U"), ("peak", "i4")] +
                 [(name, "f8") for name in _MELT_NUMBERS] + [("flags", "U")])


def _rq_settings(reference: Any, calibrator: Optional[str], efficiency: Optional[float]) -> dict:
    """reference None, a name or names; calibrator None or a name;
    efficiency None or a number above 1 and at most 10."""
    if reference is None:
        references = []
    elif isinstance(reference, str):
        references = reference.split(",")
    else:
        references = list(reference)
    if not all(isinstance(r, str) and r for r in references):
        raise ValueError(f"reference is None, a target's name or names, not {reference!r}")
    if calibrator is not None and (not isinstance(calibrator, str) or not calibrator):
        raise ValueError(f"calibrator is None or a sample's name, not {calibrator!r}")
    if efficiency is not None and (isinstance(efficiency, bool) or not isinstance(efficiency, (int, float)) or
                                   not 1 < efficiency <= 10):
        raise ValueError(f"efficiency is None or a number above 1, at most 10, not {efficiency!r}")
    return {"references": references, "calibrator": calibrator or "",
            "efficiency": None if efficiency is None else float(efficiency)}


def relative_quantities(path: Union[str, bytes, "os.PathLike[str]"], reference: Any = None,
                        calibrator: Optional[str] = None, efficiency: Optional[float] = None, *,
                        baseline: Any = None, threshold: Any = None) -> numpy.ndarray:
    """The relative quantities of a plate document's or an RDML file's
    analysed curves, as ``tracelet --rq`` makes them: one row per sample
    and target that is no reference, with the columns of BASE.rq.tsv (and
    ``replicates``), as a numpy structured array; numbers a row does not
    have are NaN and ``flags`` says why. ``reference`` names the reference
    targets (a name, "A,B" or a list; None: those the file names),
    ``calibrator`` the calibrator sample (None: the file's), ``efficiency``
    one efficiency for every target (2: 2^-ddCq; None: each target's mean
    efficiency). ``baseline`` and ``threshold`` are as
    :func:`analyse_qpcr` takes them. A file that cannot be read or
    analysed raises :class:`Error`."""
    settings = _qpcr_settings(baseline, threshold)
    settings.update(_rq_settings(reference, calibrator, efficiency))
    c = _core._relative_quantities(os.fsencode(path), **settings)
    return _rows(c, [(name, "U") for name in _RQ_TEXTS] + [(name, "f8") for name in _RQ_NUMBERS] +
                 [("flags", "U"), ("replicates", "i4")])


@dataclass
class Summary:
    """The summary record of one input, as ``tracelet --summary`` writes it
    (``line``); counts it could not tell are None."""

    path: str
    kind: str
    status: str
    byte_order: str
    entries: Optional[int]
    sample: str
    instrument: str
    run_date: str
    dyes: Optional[int]
    scans: Optional[int]
    bases_called: Optional[int]
    mean_quality: Optional[float]
    wells: Optional[int]
    wells_used: Optional[int]
    detectors: Optional[int]
    markers: Optional[int]
    assay_type: str
    ladder_matched: str
    sizing_quality: Optional[float]
    curves: Optional[int]
    curves_with_cq: Optional[int]
    line: str


@dataclass
class ConvertResult:
    """What became of one input of :func:`convert`: its kind ("trace",
    "plate", "rdml" or "unknown"), its status ("ok", "failed" or "unreadable"),
    what failed in plain words, the notes, the files written, and its
    summary record (None when not asked for)."""

    input: str
    kind: str
    status: str
    failures: List[str]
    notes: List[str]
    outputs: List[str]
    summary: Optional[Summary]

    @property
    def ok(self) -> bool:
        return self.status == "ok"


def make_plate(rows: Any, path: Union[str, bytes, "os.PathLike[str]"], plate: Optional[int] = None, *,
               overwrite: bool = False) -> List[str]:
    """Writes a plate document (``.qdt``: a template; ``.qdx``: a document
    without readings) from the rows of a sample sheet, as tracelet
    --make-plate does: a pandas DataFrame or a list of dicts (column name to
    cell) with the columns ``well`` and ``detector`` and any of ``sample``,
    ``reporter``, ``quencher``, ``task``, ``quantity``, ``color``,
    ``description`` and ``barcode``. ``plate`` is 96 or 384 (None: the
    smallest that holds the wells). A faulty row raises
    :class:`SheetError` naming the row (from 0) and column, and nothing is
    written. An existing ``path`` is kept (:class:`Error` EEXIST) unless
    ``overwrite``. Returns the remarks."""
    if hasattr(rows, "columns") and hasattr(rows, "itertuples"):  # a DataFrame
        columns = [str(c) for c in rows.columns]
        records = [list(r) for r in rows.itertuples(index=False, name=None)]
    else:
        given = "the rows as a pandas DataFrame or a list of dicts (column name to cell)"
        if isinstance(rows, (str, bytes, Mapping)) or not hasattr(rows, "__iter__"):
            raise TypeError(f"make_plate takes {given}, not {type(rows).__name__}")
        keyed = []
        for r in rows:
            if not isinstance(r, Mapping):
                raise TypeError(f"make_plate takes {given}: a row is {type(r).__name__}, not a dict")
            keyed.append({str(k): v for k, v in r.items()})
        columns = list(dict.fromkeys(k for r in keyed for k in r))
        records = [[r.get(c) for c in columns] for r in keyed]
    if isinstance(plate, bool) or not (plate is None or hasattr(plate, "__index__")):
        raise TypeError(f"plate is 96, 384 or None, not {plate!r}")

    def cell(v: Any) -> str:
        if v is None or (isinstance(v, float) and v != v):
            return ""
        return str(v)

    return _core._make_plate(columns, [[cell(v) for v in r] for r in records], os.fsencode(path),
                             0 if plate is None else operator.index(plate), overwrite)


def dump(path: Union[str, bytes, "os.PathLike[str]"], *, text: bool = False, xml: bool = False,
         verbose: bool = False, header: bool = False, out_dir: Optional[Union[str, bytes, "os.PathLike[str]"]] = None,
         console: bool = False) -> int:
    """The converter's dump of one file (trace or plate, known by its
    content): to BASE.txt (``text``) and BASE.xml (``xml``) in ``out_dir``
    (made when missing; None: beside the file), and with ``console`` the
    text form to standard output as well. 0, or 2 when the file or an
    output failed (the reasons on standard error)."""
    return _core._dump(os.fsencode(path), text=text, xml=xml, verbose=verbose, header=header,
                       out_dir=None if out_dir is None else os.fsencode(out_dir), console=console)


def _min_confidence(value: Optional[float]) -> float:
    """None (0.95) or a number from 0 to 1."""
    if value is None:
        return 0.95
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not 0 <= value <= 1:
        raise ValueError(f"min_confidence is None or a number from 0 to 1, not {value!r}")
    return float(value)


def genotypes(path: Union[str, bytes, "os.PathLike[str]"], min_confidence: Optional[float] = None) -> numpy.ndarray:
    """The genotype calls of an allelic discrimination plate document's
    end-point reads, as ``tracelet --genotypes`` makes them: one row per
    well and marker with the columns of BASE.genotypes.tsv (and ``run``,
    ``sample_type``, ``row`` and ``column`` from 0, ``stored_confidence``),
    as a numpy structured array. ``call`` and ``stored_call`` are written
    with the marker's allele names ("A/G"), or "undetermined",
    "no_amplification", "ntc"; numbers a row does not have are NaN.
    Calls less confident than ``min_confidence`` (None: 0.95) are
    undetermined. A file that is no plate document, or one that cannot be
    genotyped (no markers, no post-read), raises :class:`Error`."""
    c = _core._genotypes(os.fsencode(path), min_confidence=_min_confidence(min_confidence))
    return _rows(c, [("run", "U"), ("well", "U"), ("row", "i4"), ("column", "i4"), ("sample", "U"),
                     ("sample_type", "U"), ("marker", "U"), ("allele_x", "U"), ("allele_y", "U"), ("x", "f8"),
                     ("y", "f8"), ("call", "U"), ("confidence", "f8"), ("stored_call", "U"),
                     ("stored_confidence", "f8"), ("flags", "U")])


def convert(paths: Union[str, "os.PathLike[str]", Iterable[Union[str, "os.PathLike[str]"]]], *, text: bool = False,
            xml: bool = False, verbose: bool = False, header: bool = False, chars: bool = False,
            report: bool = False, features: bool = False, picture: bool = False, fastq: bool = False,
            fasta: bool = False, trim: bool = False, scf: bool = False, tsv: bool = False, json: bool = False,
            summary: bool = True, tags: Optional[str] = None, out_dir: Optional[str] = None,
            html: Optional[str] = None, silent: bool = True, jobs: int = 1,
            timeout: float = 300, peaks: bool = False, bins: Optional[Union[str, "os.PathLike[str]"]] = None,
            size_standard: StandardArg = None, standard_dye: Optional[int] = None,
            sizing: str = "local_southern", cq: bool = False, baseline: Any = None,
            threshold: Any = None, melt: bool = False, rq: bool = False, reference: Any = None,
            calibrator: Optional[str] = None, rq_efficiency: Optional[float] = None, genotypes: bool = False,
            min_confidence: Optional[float] = None) -> List[ConvertResult]:
    """Converts files as ``tracelet`` does, each file known by its content:
    the dumps (``text``: BASE.txt, ``xml``: BASE.xml), the picture
    (``picture``: BASE.svg) and the exports (``fastq``, ``fasta`` with
    ``trim``, ``scf``, ``tsv``, ``json``) into ``out_dir`` (made when
    missing; None: beside each input), limited to the entries ``tags``
    names ("DATA,PBAS.2"). ``html`` names a report folder: a page per input
    and, at the end, ``index.html`` with the shared script and style (an
    index that cannot be written raises :class:`Error`). ``jobs`` worker
    processes convert at once (0: one per processor), each input for at
    most ``timeout`` seconds. ``peaks`` sizes the fragments of trace files
    into BASE.peaks.tsv and ``bins`` (a panel file) calls alleles into
    BASE.alleles.tsv, with the size standard, its dye and the method as
    :meth:`TraceFile.size` takes them. ``cq`` analyses the qPCR readings
    of plate documents and RDML files into BASE.cq.tsv, BASE.curves.tsv
    and BASE.stdcurve.tsv (and the JSON's "qpcr" member), with
    ``baseline`` and ``threshold`` as :func:`analyse_qpcr` takes them.
    ``melt`` analyses their melt curves into BASE.melt.tsv and
    BASE.meltcurves.tsv, ``rq`` their relative quantities into BASE.rq.tsv
    with ``reference``, ``calibrator`` and ``rq_efficiency`` as
    :func:`relative_quantities` takes them (the JSON's "qpcr" member gains
    "melt" and "rq"). ``genotypes`` calls the genotypes of allelic
    discrimination plates into BASE.genotypes.tsv (and the JSON's
    "genotypes" member; with ``picture``, BASE.genotypes.svg), with
    ``min_confidence`` as :func:`genotypes` takes it.
    Returns one result per input, in input order; a failure of an input
    does not raise."""
    qpcr = _qpcr_settings(baseline, threshold)
    if not (cq or melt or rq) and (qpcr["baseline"] or qpcr["threshold"]):
        raise ValueError("baseline and threshold go with cq, melt or rq")
    if not rq and (reference is not None or calibrator is not None or rq_efficiency is not None):
        raise ValueError("reference, calibrator and rq_efficiency go with rq")
    qpcr.update(_rq_settings(reference, calibrator, rq_efficiency))
    if not genotypes and min_confidence is not None:
        raise ValueError("min_confidence goes with genotypes")
    qpcr.update(cq=cq, melt=melt, rq=rq, genotypes=genotypes, min_confidence=_min_confidence(min_confidence))
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    results = _core._convert(
        [os.fsencode(p) for p in paths], text=text, xml=xml, verbose=verbose, header=header, chars=chars,
        report=report, features=features, picture=picture, fastq=fastq, fasta=fasta, trim=trim, scf=scf, tsv=tsv,
        json=json, summary=summary, tags=tags, out_dir=None if out_dir is None else os.fsencode(out_dir),
        html=None if html is None else os.fsencode(html), silent=silent, jobs=jobs, timeout=timeout,
        sizing=None if not peaks and bins is None else {
            "peaks": peaks, "bins": None if bins is None else os.fsencode(bins),
            "standard": _standard(size_standard), "standard_dye": standard_dye or 0, "method": sizing},
        qpcr=qpcr)
    return [ConvertResult(**{**r, "summary": None if r["summary"] is None else Summary(**r["summary"])})
            for r in results]


@dataclass(frozen=True)
class CXErr:
    """An error value of the instrument software: a message half (low 16
    bits) and a class half (high 16 bits), and its fixed name."""

    id: int

    def __post_init__(self):
        # The low 32 bits, signed, as the error value keeps them.
        v = int(self.id) & 0xFFFFFFFF
        object.__setattr__(self, "id", v - 0x100000000 if v & 0x80000000 else v)

    @property
    def msg_id(self) -> int:
        v = self.id & 0xFFFF
        return v - 0x10000 if v & 0x8000 else v

    @property
    def class_id(self) -> int:
        v = (self.id >> 16) & 0xFFFF
        return v - 0x10000 if v & 0x8000 else v

    @property
    def name(self) -> str:
        """The value's fixed name ("Port Not Available"), "Unknown" outside
        the instrument software's table."""
        return _core._cxerr_name(self.id)

    def __str__(self) -> str:
        return f"{self.id} ({self.name})"
