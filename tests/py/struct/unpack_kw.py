# exp: by hand
# unpack_from takes format and buffer as keywords too.
import struct

print(struct.unpack_from(buffer=b'\x00\x05', format='>h'))
print(struct.unpack_from(format='<hh', buffer=b'\x01\x00\x02\x00\x03', offset=-4))
