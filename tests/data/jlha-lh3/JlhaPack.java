// Packs files into an LHA archive (header level 1) in the method given, through jlha's library:
//   java -cp /usr/share/java/jlha.jar:. JlhaPack lh3 out.lzh FILE...
import java.io.FileOutputStream;
import java.io.OutputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import jp.gr.java_conf.dangan.util.lha.LhaHeader;
import jp.gr.java_conf.dangan.util.lha.LhaOutputStream;

public class JlhaPack {
  public static void main(String[] args) throws Exception {
    try (OutputStream file = new FileOutputStream(args[1]);
        LhaOutputStream out = new LhaOutputStream(file)) {
      for (int i = 2; i < args.length; ++i) {
        Path path = Paths.get(args[i]);
        LhaHeader header = new LhaHeader(path.getFileName().toString());
        header.setCompressMethod("-" + args[0] + "-");
        header.setHeaderLevel(1);
        out.putNextEntry(header);
        out.write(Files.readAllBytes(path));
        out.closeEntry();
      }
    }
  }
}
