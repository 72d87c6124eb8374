/*
 * Feeds one 1 MiB block of zeros to deflate as often as needed, collecting output through a 64 KiB
 * buffer, and asks deflate to finish with the last piece. Only a stream that reached its end is
 * returned.
 */
#include "gzip_zeros.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace backend {

std::string GzipOfZeros(std::uint64_t decodedBytes) {
  z_stream stream{};
  // 15 window bits, plus 16 for the gzip wrapper.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  const std::vector<unsigned char> zeros(1 << 20, 0);
  std::vector<unsigned char> out(1 << 16);
  std::string gzip;
  int status = Z_OK;
  do {
    // With decodedBytes 0, the first piece is empty and already finishing, giving a member that
    // decodes to nothing.
    const std::uint64_t piece = std::min<std::uint64_t>(decodedBytes, zeros.size());
    decodedBytes -= piece;
    stream.next_in = const_cast<unsigned char*>(zeros.data());
    stream.avail_in = static_cast<uInt>(piece);
    const int flush = decodedBytes == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      status = deflate(&stream, flush);
      gzip.append(reinterpret_cast<const char*>(out.data()), out.size() - stream.avail_out);
    } while (stream.avail_out == 0 && status == Z_OK);
  } while (decodedBytes > 0 && status == Z_OK);
  deflateEnd(&stream);
  return status == Z_STREAM_END ? gzip : std::string();
}

}  // namespace backend
