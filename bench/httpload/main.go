// A fast HTTP/1.1 target and load client for bench/relay.py: raw sockets,
// keep-alive, fixed answers, no allocations on the hot path.
//
//	httpload serve                    listen on 127.0.0.1:0, print the port
//	httpload latency ADDR CONNS N [PATH [HOST]]
//	                                  N keep-alive GETs of PATH (/1k) on each of CONNS connections
//	httpload download ADDR BYTES      one GET of /bytes/BYTES, read to the end
//
// The client prints one line of JSON.
package main

import (
	"bufio"
	"bytes"
	"encoding/json"
	"fmt"
	"io"
	"net"
	"os"
	"sort"
	"strconv"
	"sync"
	"time"
)

var kib = bytes.Repeat([]byte("x"), 1024)

func main() {
	if len(os.Args) < 2 {
		fail("usage: httpload serve | latency ADDR CONNS N [PATH [HOST]] | download ADDR BYTES")
	}
	switch os.Args[1] {
	case "serve":
		serve()
	case "latency":
		conns, _ := strconv.Atoi(arg(3))
		n, _ := strconv.Atoi(arg(4))
		path, host := "/1k", "bench"
		if len(os.Args) > 5 {
			path = os.Args[5]
		}
		if len(os.Args) > 6 {
			host = os.Args[6]
		}
		latency(arg(2), conns, n, path, host)
	case "download":
		size, _ := strconv.ParseInt(arg(3), 10, 64)
		download(arg(2), size)
	default:
		fail("unknown mode " + os.Args[1])
	}
}

func arg(i int) string {
	if i >= len(os.Args) {
		fail("missing argument")
	}
	return os.Args[i]
}

func fail(msg string) {
	fmt.Fprintln(os.Stderr, "httpload:", msg)
	os.Exit(2)
}

// ---- the target ----

func serve() {
	ln, err := net.Listen("tcp", "127.0.0.1:0")
	if err != nil {
		fail(err.Error())
	}
	fmt.Println(ln.Addr().(*net.TCPAddr).Port)
	for {
		c, err := ln.Accept()
		if err != nil {
			fail(err.Error())
		}
		go answer(c)
	}
}

// answer serves one connection: reads each request's head (and a body by
// Content-Length), answers /bytes/N with N bytes and anything else with 1 KiB.
func answer(c net.Conn) {
	defer c.Close()
	r := bufio.NewReaderSize(c, 64*1024)
	w := bufio.NewWriterSize(c, 64*1024)
	for {
		line, err := r.ReadSlice('\n')
		if err != nil {
			return
		}
		target := ""
		if f := bytes.Fields(line); len(f) >= 2 {
			target = string(f[1])
		}
		length := int64(0)
		for {
			h, err := r.ReadSlice('\n')
			if err != nil {
				return
			}
			if len(bytes.TrimSpace(h)) == 0 {
				break
			}
			if k, v, ok := bytes.Cut(h, []byte(":")); ok && bytes.EqualFold(bytes.TrimSpace(k), []byte("content-length")) {
				length, _ = strconv.ParseInt(string(bytes.TrimSpace(v)), 10, 64)
			}
		}
		if _, err := io.CopyN(io.Discard, r, length); err != nil {
			return
		}
		if len(target) > 7 && target[:7] == "/bytes/" {
			size, _ := strconv.ParseInt(target[7:], 10, 64)
			fmt.Fprintf(w, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: %d\r\n\r\n", size)
			chunk := bytes.Repeat([]byte{0}, 256*1024)
			for size > 0 {
				n := int64(len(chunk))
				if size < n {
					n = size
				}
				if _, err := w.Write(chunk[:n]); err != nil {
					return
				}
				size -= n
			}
		} else {
			w.WriteString("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1024\r\n\r\n")
			w.Write(kib)
		}
		if r.Buffered() == 0 {
			if err := w.Flush(); err != nil {
				return
			}
		}
	}
}

// ---- the client ----

// readAnswer reads one answer with a Content-Length body and gives the body's size.
func readAnswer(r *bufio.Reader) (int64, error) {
	status, err := r.ReadSlice('\n')
	if err != nil {
		return 0, err
	}
	if !bytes.HasPrefix(status, []byte("HTTP/1.1 200")) {
		return 0, fmt.Errorf("answer %q", bytes.TrimSpace(status))
	}
	length := int64(-1)
	for {
		h, err := r.ReadSlice('\n')
		if err != nil {
			return 0, err
		}
		if len(bytes.TrimSpace(h)) == 0 {
			break
		}
		if k, v, ok := bytes.Cut(h, []byte(":")); ok && bytes.EqualFold(bytes.TrimSpace(k), []byte("content-length")) {
			length, _ = strconv.ParseInt(string(bytes.TrimSpace(v)), 10, 64)
		}
	}
	if length < 0 {
		return 0, fmt.Errorf("no Content-Length")
	}
	n, err := io.CopyN(io.Discard, r, length)
	return n, err
}

func latency(addr string, conns, n int, path, host string) {
	req := []byte("GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nUser-Agent: httpload\r\n\r\n")
	all := make([][]time.Duration, conns)
	errs := make(chan error, conns)
	var wg sync.WaitGroup
	start := time.Now()
	for i := 0; i < conns; i++ {
		wg.Add(1)
		go func(i int) {
			defer wg.Done()
			c, err := net.Dial("tcp", addr)
			if err != nil {
				errs <- err
				return
			}
			defer c.Close()
			r := bufio.NewReaderSize(c, 64*1024)
			times := make([]time.Duration, 0, n)
			for k := 0; k < n; k++ {
				t := time.Now()
				if _, err := c.Write(req); err != nil {
					errs <- err
					return
				}
				if _, err := readAnswer(r); err != nil {
					errs <- err
					return
				}
				times = append(times, time.Since(t))
			}
			all[i] = times
		}(i)
	}
	wg.Wait()
	elapsed := time.Since(start)
	close(errs)
	if err := <-errs; err != nil {
		fail(err.Error())
	}
	var flat []time.Duration
	for _, t := range all {
		flat = append(flat, t...)
	}
	sort.Slice(flat, func(a, b int) bool { return flat[a] < flat[b] })
	ms := func(d time.Duration) float64 { return float64(d.Nanoseconds()) / 1e6 }
	out := map[string]any{
		"requests":  len(flat),
		"median_ms": ms(flat[len(flat)/2]),
		"p99_ms":    ms(flat[(len(flat)*99)/100]),
		"per_s":     float64(len(flat)) / elapsed.Seconds(),
	}
	json.NewEncoder(os.Stdout).Encode(out)
}

func download(addr string, size int64) {
	c, err := net.Dial("tcp", addr)
	if err != nil {
		fail(err.Error())
	}
	defer c.Close()
	start := time.Now()
	fmt.Fprintf(c, "GET /bytes/%d HTTP/1.1\r\nHost: bench\r\n\r\n", size)
	n, err := readAnswer(bufio.NewReaderSize(c, 256*1024))
	if err != nil {
		fail(err.Error())
	}
	secs := time.Since(start).Seconds()
	json.NewEncoder(os.Stdout).Encode(map[string]any{"bytes": n, "seconds": secs, "mib_per_s": float64(n) / secs / (1 << 20)})
}
