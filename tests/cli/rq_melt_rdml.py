"""Writes a small RDML 1.3 file of one run for the tests of --rq and --melt:
two reference targets (type "ref") and a target of interest, each in three
replicates of a calibrator ("ctrl"), a treated sample four times richer in
the target, and a sample whose first reference never amplifies; a
no-template control of the target. Each curve rises as N0 * E^cycle
towards a plateau, with the target's own efficiency; each well also
carries a melt curve (a sigmoid fall at the target's melting temperature,
the control's at a primer-dimer's 74 degrees; a second product at 88
degrees in the target's wells of the sample without its reference).
    rq_melt_rdml.py OUT.rdml"""
import math
import sys
import zipfile

# target: (type, efficiency, melting temperature)
TARGETS = {"GOI": ("toi", 1.90, 84.0), "REF1": ("ref", 2.00, 80.0), "REF2": ("ref", 1.95, 82.0)}
# sample: (type, {target: N0 of its three replicates, relative to the plateau})
BASE = {"GOI": 1e-10, "REF1": 1e-8, "REF2": 5e-9}
SPREAD = (0.96, 1.0, 1.04)
SAMPLES = {
    "ctrl": ("unkn", {t: BASE[t] for t in TARGETS}),
    "treated": ("unkn", {"GOI": 4 * BASE["GOI"], "REF1": BASE["REF1"], "REF2": BASE["REF2"]}),
    "noref": ("unkn", {"GOI": BASE["GOI"], "REF1": 0.0, "REF2": BASE["REF2"]}),
    "NTC": ("ntc", {"GOI": 0.0}),
}
CYCLES = 40
TEMPERATURES = [65 + 0.5 * i for i in range(61)]


def amplification(n0: float, efficiency: float) -> list:
    out = []
    for c in range(1, CYCLES + 1):
        grown = n0 * efficiency ** c
        out.append(0.05 + 0.0002 * math.sin(c) + 10.0 * grown / (1 + grown))
    return out


def melt(tm: float, height: float) -> list:
    return [0.3 + height / (1 + math.exp((t - tm) / 0.6)) - 0.002 * (t - 65) for t in TEMPERATURES]


def main() -> None:
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', '<rdml version="1.3" xmlns="http://www.rdml.org">',
             "<dateMade>2026-01-02T03:04:05</dateMade>", '<dye id="SYBR"/>']
    for name, (kind, _) in SAMPLES.items():
        lines.append(f'<sample id="{name}"><type>{kind}</type></sample>')
    for name, (kind, _, _) in TARGETS.items():
        lines.append(f'<target id="{name}"><type>{kind}</type><dyeId id="SYBR"/></target>')
    lines += ['<experiment id="study">', '<run id="run1">',
              "<pcrFormat><rows>8</rows><columns>12</columns><rowLabel>ABC</rowLabel>"
              "<columnLabel>123</columnLabel></pcrFormat>"]
    react = 0
    for sample, (_, n0s) in SAMPLES.items():
        for target, n0 in n0s.items():
            _, efficiency, tm = TARGETS[target]
            for spread in SPREAD:
                react += 1
                fluor = amplification(n0 * spread, efficiency)
                points = "".join(f"<adp><cyc>{c}</cyc><fluor>{f:.6f}</fluor></adp>"
                                 for c, f in enumerate(fluor, start=1))
                melted = melt(tm, 2.0) if n0 > 0 else melt(74.0, 0.4)
                if sample == "noref" and target == "GOI":  # a second product
                    melted = [a + b - 0.3 for a, b in zip(melted, melt(88.0, 0.8))]
                points += "".join(f"<mdp><tmp>{t:.2f}</tmp><fluor>{f:.6f}</fluor></mdp>"
                                  for t, f in zip(TEMPERATURES, melted))
                lines.append(f'<react id="{react}"><sample id="{sample}"/>'
                             f'<data><tar id="{target}"/>{points}</data></react>')
    lines += ["</run>", "</experiment>", "</rdml>"]
    with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("rdml_data.xml", "\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
