# A counted loop adding integers: run(n) = 0 + 1 + ... + (n - 1).
import time

def run(n):
    i = 0
    s = 0
    while i < n:
        s = s + i
        i = i + 1
    return s

start = time.process_time()
answer = run(SIZE)
print(answer, time.process_time() - start)
