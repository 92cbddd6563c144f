# A table filled under the integer keys 0 .. n - 1; the answer reads two elements back.
import time

def run(n):
    t = {}
    i = 0
    while i < n:
        t[i] = i * 2
        i = i + 1
    return t[n - 1] + t[n // 2]

start = time.process_time()
answer = run(SIZE)
print(answer, time.process_time() - start)
