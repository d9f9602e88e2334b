# Stubs of the native part of the package (re-exported by dorovodoz).
import datetime
from typing import Any, Callable, List, Optional, Tuple, Union

import numpy
import numpy.typing

Value = Union[numpy.ndarray, str, bytes, datetime.date, datetime.time, Tuple[int, ...], List[Any]]

class TraceFile:
    def __init__(self, path: str) -> None: ...
    def close(self) -> None: ...
    @property
    def closed(self) -> bool: ...
    @property
    def path(self) -> str: ...
    def _entries(self, entry_type: Callable[..., Any]) -> List[Any]: ...
    def _items(self, entry_type: Callable[..., Any]) -> List[Tuple[Any, Value]]: ...
    def get(self, name: str, number: int = 1) -> Value:
        """The value of entry (name, number) by its element type."""
    def channel_numbers(self, raw: Optional[bool] = None) -> List[int]:
        """The DATA numbers of the channels: analysed (9-12, 205), raw (1-4, 105), or when raw is None the
        analysed ones when there are any, else the raw ones."""
    def channels(self, raw: Optional[bool] = None) -> numpy.typing.NDArray[numpy.int16]:
        """The channels of channel_numbers(raw) as the rows of one int16 array (shorter ones padded with 0)."""

def _dump(path: bytes, *, text: bool, xml: bool, verbose: bool, header: bool, out_dir: Optional[bytes],
          console: bool) -> int: ...
def _convert(paths: List[bytes], *, text: bool, xml: bool, verbose: bool, header: bool, chars: bool, report: bool,
             features: bool, picture: bool, fastq: bool, fasta: bool, trim: bool, scf: bool, tsv: bool, json: bool,
             summary: bool, tags: Optional[str], out_dir: Optional[bytes], html: Optional[bytes], silent: bool,
             jobs: int, timeout: float) -> List[dict]: ...
def _load_plate(path: bytes) -> dict: ...
def compress_short_array(samples: numpy.typing.ArrayLike) -> bytes:
    """A one-dimensional int16 array (at most 32767 samples) as a "KWd1" delta stream."""
def pseudo_inverse(matrix: numpy.typing.ArrayLike) -> numpy.typing.NDArray[numpy.float32]:
    """The Moore-Penrose pseudo-inverse (cols x rows) of a two-dimensional float32 matrix."""
def _cxerr_name(id: int) -> str: ...
def status_name(code: int) -> str:
    """The name of a status code of the library (TDERR_NOT_FOUND, QDX_READ_FAILED, ...) or of an error number of
    the system (ENOENT, ...); "UNKNOWN" for any other code."""
def status_text(status: int) -> str:
    """Plain words for a status code of the library or an error number of the system."""
