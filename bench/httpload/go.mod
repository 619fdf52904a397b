module qv/bench/httpload

go 1.21
