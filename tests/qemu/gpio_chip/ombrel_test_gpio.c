// SPDX-License-Identifier: (GPL-2.0 OR MIT)
/*
 * A GPIO chip for ombrel's real-kernel test: 16 lines, labelled
 * "ombrel-test" and named OMB0-OMB15, whose far end is a program in the
 * guest behind /dev/ombrel-gpio-board. While that program has the node
 * open, every change of the output lines waits until it has read the
 * change and written the input levels it answers with, so a slow guest
 * makes the chip slow, never wrong. With nobody there the chip answers at
 * once from the levels last written.
 *
 * The board's node: read() gives two 32-bit words, the output levels and
 * the output lines, once per change (blocking until one comes); write()
 * takes one 32-bit word, the levels of the input lines.
 */
#include <linux/gpio/driver.h>
#include <linux/miscdevice.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/uaccess.h>
#include <linux/wait.h>

#define LINES 16

static const char *const line_names[LINES] = {
	"OMB0", "OMB1", "OMB2",  "OMB3",  "OMB4",  "OMB5",  "OMB6",  "OMB7",
	"OMB8", "OMB9", "OMB10", "OMB11", "OMB12", "OMB13", "OMB14", "OMB15",
};

static DEFINE_MUTEX(state_lock);
static DECLARE_WAIT_QUEUE_HEAD(state_wait);
static u32 levels;     /* what the outputs drive */
static u32 outputs;    /* which lines are outputs */
static u32 inputs = ~0u; /* what the board drives, pulled up until it answers */
static u64 changes;    /* output changes so far */
static u64 reported;   /* the last change the board has read */
static u64 answered;   /* the last change the board has answered */
static bool board_open;

/* A change of the outputs, then the board's answer, if a board is there. */
static void changed(void)
{
	u64 change;

	mutex_lock(&state_lock);
	change = ++changes;
	mutex_unlock(&state_lock);
	wake_up(&state_wait);
	wait_event_killable(state_wait, !READ_ONCE(board_open) || READ_ONCE(answered) >= change);
}

static int chip_get_direction(struct gpio_chip *chip, unsigned int offset)
{
	return (READ_ONCE(outputs) >> offset) & 1 ? GPIO_LINE_DIRECTION_OUT : GPIO_LINE_DIRECTION_IN;
}

static int chip_direction_input(struct gpio_chip *chip, unsigned int offset)
{
	mutex_lock(&state_lock);
	outputs &= ~BIT(offset);
	mutex_unlock(&state_lock);
	changed();
	return 0;
}

static int chip_direction_output(struct gpio_chip *chip, unsigned int offset, int value)
{
	mutex_lock(&state_lock);
	outputs |= BIT(offset);
	levels = value ? levels | BIT(offset) : levels & ~BIT(offset);
	mutex_unlock(&state_lock);
	changed();
	return 0;
}

static int chip_get(struct gpio_chip *chip, unsigned int offset)
{
	u32 lines;

	mutex_lock(&state_lock);
	lines = (levels & outputs) | (inputs & ~outputs);
	mutex_unlock(&state_lock);
	return (lines >> offset) & 1;
}

static void chip_set_multiple(struct gpio_chip *chip, unsigned long *mask, unsigned long *bits)
{
	mutex_lock(&state_lock);
	levels = (levels & ~(u32)*mask) | ((u32)*bits & (u32)*mask);
	mutex_unlock(&state_lock);
	changed();
}

static void chip_set(struct gpio_chip *chip, unsigned int offset, int value)
{
	unsigned long mask = BIT(offset), bits = value ? BIT(offset) : 0;

	chip_set_multiple(chip, &mask, &bits);
}

static struct gpio_chip chip = {
	.label = "ombrel-test",
	.owner = THIS_MODULE,
	.base = -1,
	.ngpio = LINES,
	.names = line_names,
	.can_sleep = true,
	.get_direction = chip_get_direction,
	.direction_input = chip_direction_input,
	.direction_output = chip_direction_output,
	.get = chip_get,
	.set = chip_set,
	.set_multiple = chip_set_multiple,
};

static int board_open_node(struct inode *inode, struct file *file)
{
	mutex_lock(&state_lock);
	if (board_open) {
		mutex_unlock(&state_lock);
		return -EBUSY;
	}
	board_open = true;
	/* A change of its own, so that the board first reads the lines as they are. */
	reported = changes++;
	answered = changes;
	mutex_unlock(&state_lock);
	return 0;
}

static int board_release(struct inode *inode, struct file *file)
{
	WRITE_ONCE(board_open, false);
	wake_up(&state_wait);
	return 0;
}

static ssize_t board_read(struct file *file, char __user *buffer, size_t size, loff_t *offset)
{
	u32 words[2];
	int error;

	if (size < sizeof(words))
		return -EINVAL;
	error = wait_event_interruptible(state_wait, READ_ONCE(changes) > READ_ONCE(reported));
	if (error)
		return error;
	mutex_lock(&state_lock);
	words[0] = levels & outputs;
	words[1] = outputs;
	reported = changes;
	mutex_unlock(&state_lock);
	if (copy_to_user(buffer, words, sizeof(words)))
		return -EFAULT;
	return sizeof(words);
}

static ssize_t board_write(struct file *file, const char __user *buffer, size_t size,
			   loff_t *offset)
{
	u32 word;

	if (size != sizeof(word))
		return -EINVAL;
	if (copy_from_user(&word, buffer, sizeof(word)))
		return -EFAULT;
	mutex_lock(&state_lock);
	inputs = word;
	answered = reported;
	mutex_unlock(&state_lock);
	wake_up(&state_wait);
	return sizeof(word);
}

static const struct file_operations board_operations = {
	.owner = THIS_MODULE,
	.open = board_open_node,
	.release = board_release,
	.read = board_read,
	.write = board_write,
};

static struct miscdevice board_device = {
	.minor = MISC_DYNAMIC_MINOR,
	.name = "ombrel-gpio-board",
	.fops = &board_operations,
};

static int __init ombrel_test_gpio_init(void)
{
	int error = gpiochip_add_data(&chip, NULL);

	if (error)
		return error;
	error = misc_register(&board_device);
	if (error)
		gpiochip_remove(&chip);
	return error;
}

static void __exit ombrel_test_gpio_exit(void)
{
	misc_deregister(&board_device);
	gpiochip_remove(&chip);
}

module_init(ombrel_test_gpio_init);
module_exit(ombrel_test_gpio_exit);
MODULE_DESCRIPTION("A GPIO chip with a program in the guest behind it, for ombrel's tests");
MODULE_LICENSE("Dual MIT/GPL");
