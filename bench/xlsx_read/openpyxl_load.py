#!/usr/bin/python3
"""Loads one workbook with openpyxl (data_only=True) and reports the load time,
the number of cells and the peak resident memory, for the reader benchmark."""

import resource
import sys
import time

import openpyxl

start = time.monotonic()
wb = openpyxl.load_workbook(sys.argv[1], data_only=True)
seconds = time.monotonic() - start
cells = sum(len(ws._cells) for ws in wb.worksheets)
peak_mb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
print(f'openpyxl: load {seconds:.2f} s, {cells} cells, peak RSS {peak_mb:.0f} MB')
