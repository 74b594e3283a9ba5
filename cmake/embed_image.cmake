# cmake -DFROM=FILE -DIMAGE=FILE -P embed_image.cmake: copies FROM to IMAGE, the file an
# assembler .incbin takes in, and writes IMAGE.digest.h with the image's SHA-256.
file(COPY_FILE "${FROM}" "${IMAGE}")
file(SHA256 "${IMAGE}" digest)
file(WRITE "${IMAGE}.digest.h" "// ${digest}\n")
