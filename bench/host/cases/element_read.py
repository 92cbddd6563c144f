# Reads of elements of a big table that is itself an element of another table: every step reads
# w[0] twice (its size and one entry), which must cost nothing in the size of w[0].
import time

def fill(n):
    t = {}
    i = 0
    while i < n:
        t[i] = i
        i = i + 1
    return [t]

def run(w, reads):
    n = len(w[0])
    i = 0
    s = 0
    while i < reads:
        s = s + len(w[0]) + w[0][i % n]
        i = i + 1
    return s

w = fill(ELEMENT)
start = time.process_time()
answer = run(w, SIZE)
print(answer, time.process_time() - start)
