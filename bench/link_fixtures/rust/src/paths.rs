use std::path::Path;

/// The part of `path` after `prefix`, or the whole path.
pub fn strip_prefix<'a>(path: &'a str, prefix: &str) -> &'a str {
    let p = Path::new(path);
    match p.strip_prefix(prefix) {
        Ok(rest) => rest.to_str().unwrap_or(path),
        Err(_) => path,
    }
}
