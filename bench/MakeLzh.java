// Packs files into a level-2 LHA archive with any method the Java LHA library in Debian's
// jlha-utils writes (-lh0- to -lh7-, -lzs-, -lz5-), for the benchmarks' test data: the command
// line packer offers only -lh5- to -lh7-.
//   java -cp /usr/share/java/jlha.jar bench/MakeLzh.java METHOD ARCHIVE FILE...
import java.io.BufferedInputStream;
import java.io.BufferedOutputStream;
import java.io.File;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.InputStream;
import java.util.Date;
import jp.gr.java_conf.dangan.util.lha.LhaHeader;
import jp.gr.java_conf.dangan.util.lha.LhaOutputStream;

public class MakeLzh {
  public static void main(String[] args) throws Exception {
    String method = args[0];
    try (LhaOutputStream out =
        new LhaOutputStream(new BufferedOutputStream(new FileOutputStream(args[1])))) {
      for (int i = 2; i < args.length; i++) {
        File file = new File(args[i]);
        LhaHeader header = new LhaHeader(args[i].replace(File.separatorChar, '/'));
        header.setCompressMethod(method);
        header.setHeaderLevel(2);
        header.setLastModified(new Date(file.lastModified()));
        out.putNextEntry(header);
        try (InputStream in = new BufferedInputStream(new FileInputStream(file))) {
          in.transferTo(out);
        }
        out.closeEntry();
      }
    }
  }
}
