// The kinds of file a research card can hold.
export const FILE_EXTENSIONS = ["pdf", "png", "jpg", "jpeg", "gif", "webp", "heic", "heif", "svg", "bmp", "tif", "tiff", "avif"];
